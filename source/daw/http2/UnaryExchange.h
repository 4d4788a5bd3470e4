#pragma once

#include "daw/http2/ConnectionState.h"
#include "daw/http2/DataSplitter.h"
#include "daw/http2/ResponseCollector.h"
#include "daw/http2/SendWindow.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vexlo::http2
{

/** One gRPC unary call on one stream, after its HEADERS went out: the request's DATA, sent as
    the peer's frame size and windows allow, and every frame read until the reply is complete.

    It does no I/O. The client sends what takeFramesToSend() gives and feeds every frame it
    reads to handle(), until the outcome is no longer "more".
*/
class UnaryExchange
{
public:
    enum class Outcome
    {
        more,
        complete,           // takeMessage() holds the reply
        callFailed,         // this call failed; the connection stays usable
        connectionBroken,   // the connection can carry no further call
        connectionError     // the server broke the protocol or a bound: close the connection
    };

    UnaryExchange (ConnectionState& connection, uint32_t streamId, std::vector<uint8_t> grpcBody);

    /** Control answers first, then DATA frames as far as the windows allow, at most about
        maxBatch octets of them; empty when nothing is due.
    */
    void takeFramesToSend (std::vector<Frame>& frames, size_t maxBatch);

    /** The whole request has been handed out. */
    bool requestSent() const noexcept    { return splitter.finished(); }

    /** More request DATA waits for a WINDOW_UPDATE. */
    bool waitingForWindow() const noexcept;

    Outcome handle (const Frame& frame);

    std::vector<uint8_t> takeMessage()            { return collector.takeMessage(); }

    /** The request's gRPC body, for making a call that was never processed again. */
    std::vector<uint8_t> takeRequestBody()        { return splitter.takeBody(); }

    /** What failed, as the client reports it. */
    const std::string& getError() const noexcept  { return error; }

    /** The server announced a graceful shutdown that still covers this call. */
    bool serverGoingAway() const noexcept         { return goingAway; }

    /** The server told that it never acted on this call (REFUSED_STREAM, or a GOAWAY naming an
        earlier last stream): the call may be made again.
    */
    bool neverProcessed() const noexcept          { return notProcessed; }

private:
    Outcome fromReply (ResponseCollector::Outcome outcome);

    /** After a frame that brought no reply data: counted against the limit of such frames once
        the whole request is out; until then there is more to send.
    */
    Outcome noReplyData();
    Outcome handleHeaderFrame (const Frame& frame);
    Outcome fail (Outcome outcome, std::string text);

    ConnectionState& connection;
    uint32_t streamId;
    DataSplitter splitter;
    SendWindow streamWindow;
    ResponseCollector collector;
    std::vector<Frame> pending;
    std::string error;
    bool goingAway = false;
    bool notProcessed = false;
    bool ended = false;
};

} // namespace vexlo::http2
