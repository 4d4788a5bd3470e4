#pragma once

#include "daw/http2/HeaderBlockAssembler.h"
#include "daw/http2/HpackDecoder.h"
#include "daw/http2/PeerSettings.h"
#include "daw/http2/ReceiveWindow.h"
#include "daw/http2/SendWindow.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexlo::http2
{

/** What one HTTP/2 connection carries from call to call, and the handling of the frames that
    concern the connection as a whole. It does no I/O: answers go to framesToSend.
*/
class ConnectionState
{
public:
    /** The connection window this client opens at the handshake. */
    explicit ConnectionState (uint32_t receiveWindowSize = maxWindowSize);

    enum class Result
    {
        handled,       // a connection frame, dealt with
        notMine,       // a frame for a stream: the call's business
        goAway,        // the server is going away: see getGoAway()
        error          // a connection error: getError() tells which
    };

    /** SETTINGS, PING, GOAWAY and WINDOW_UPDATE on stream 0. A change of the peer's initial
        window is applied to openStream too, when a stream is open.
    */
    Result handle (const Frame& frame, std::vector<Frame>& framesToSend, SendWindow* openStream);

    /** A HEADERS or CONTINUATION frame of any stream. Every block goes through the decoder,
        whatever its stream, to keep its table in step with the server's: handled, with fields
        set once the block is whole, or an error.
    */
    Result addHeaderFrame (const Frame& frame, std::optional<HeaderList>& fields);

    /** A DATA frame of any stream, counted against the connection's receive window, which is
        given back with a WINDOW_UPDATE in framesToSend once enough of it is used.
    */
    Result receiveData (const Frame& frame, std::vector<Frame>& framesToSend);

    /** A frame read while no call is open: the late end of an earlier reply, or what concerns
        the connection. Handled, goAway or error; never notMine.
    */
    Result handleBetweenCalls (const Frame& frame, std::vector<Frame>& framesToSend);

    /** A WINDOW_UPDATE for this window, the connection's or a stream's: handled, or an error
        when the frame is malformed or would take the window past 2^31 - 1.
    */
    Result applyWindowUpdate (const Frame& frame, SendWindow& window);

    struct GoAway
    {
        uint32_t lastStreamId = 0;
        uint32_t errorCode = 0;
    };

    const std::optional<GoAway>& getGoAway() const noexcept   { return goAwayNotice; }
    const std::string& getError() const noexcept              { return error; }

    PeerSettings peer;
    SendWindow sendWindow { defaultWindowSize };
    ReceiveWindow receiveWindow;
    HpackDecoder decoder;
    HeaderBlockAssembler headerBlocks;

private:
    Result fail (std::string text);

    std::optional<GoAway> goAwayNotice;
    std::string error;
};

} // namespace vexlo::http2
