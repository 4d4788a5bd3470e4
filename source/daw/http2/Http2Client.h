#pragma once

#include "daw/http2/ClosableSocket.h"
#include "daw/http2/ConnectionState.h"
#include "daw/http2/Http2Frame.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexlo
{

namespace http2 { class UnaryExchange; }

/** A cleartext HTTP/2 client (prior knowledge, no TLS) for one gRPC unary call at a time.

    One thread makes the calls. close() may come from any thread, also while a call is blocked
    waiting for its reply: the call then fails promptly with "Failed to read frame".

    Between calls the server may have closed the connection or announced that it goes away.
    Before a call the client reads what arrived meanwhile, without waiting, and replaces a
    connection that can take no new stream; a call goes out a second time only when the server
    told that it never acted on it (REFUSED_STREAM, or a GOAWAY naming an earlier stream).

    The request goes out in DATA frames that fit the server's frame size and flow-control
    windows. Sending never waits without bound: a server that takes no data, or grants no
    window, for sendStallLimitMs fails the call and the connection is closed. The reply is
    then awaited until the call's own deadline, which the caller sets to suit the command (a
    bounce may legitimately take as long as the audio it bounces); a closed or reset
    connection, or a stop, always ends the wait. Whatever the server sends is bounded:
    frames by the 16,384 octets this client allows, DATA by its receive windows, the reply
    message by ResponseCollector::maxMessageSize; past a bound the call fails and the
    connection is closed.
*/
class Http2Client
{
public:
    static constexpr int defaultPort = 31416;
    static constexpr int defaultSendStallLimitMs = 10000;

    explicit Http2Client (std::string host, int port = defaultPort);
    ~Http2Client();

    /** Closes any previous connection, then connects and exchanges SETTINGS. */
    bool connect();

    /** Drops the connection without sending anything, and keeps it dropped: a call in progress
        does not connect again. Safe from any thread.
    */
    void close();

    /** Drops the connection and makes every wait of a connect or call fail at once, the one
        under way and every later one, until resume(). Safe from any thread.
    */
    void stop();

    /** Takes back a stop: the next connect() connects again. */
    void resume();

    /** Connected when last seen; checkConnection() looks at the connection itself. */
    bool isConnected() const;

    /** Reads what the server sent since the last call, without waiting (answering PINGs and
        SETTINGS), and drops a connection the server closed or is taking away. Returns whether
        the connection can carry a call now. Takes at most about betweenCallsLimitMs, whatever
        the server sends: a frame that has not wholly arrived is kept for later, and a server
        that never stops sending leaves the rest to the call.
    */
    bool checkConnection();

    static constexpr int betweenCallsLimitMs = 20;

    /** Sends one request message on a new stream and returns the reply's first message.
        On failure getLastError() tells why, unless the client was not connected at the call.
        A server that announced a graceful shutdown still completes the call; the connection
        is then closed, and the next call needs a new connect(). A connection found closed or
        going away before the call is replaced by a new one first.

        A reply that has not come within timeoutMs of the call (negative: no limit) fails it
        with "Deadline exceeded" and closes the connection, which may still carry its answer.
        The deadline is one moment for everything the call waits for (replacing the connection,
        sending, answering the server's PINGs, every octet of the reply), and it holds however
        much the server sends meanwhile.
    */
    std::optional<std::vector<uint8_t>> unaryCall (const std::string& path, const std::vector<uint8_t>& message,
                                                   int timeoutMs = -1);

    /** The most recent transport failure; a later success does not clear it. */
    const std::string& getLastError() const noexcept   { return lastError; }

    /** How long a request may wait for the server to read it or to grant it window. */
    void setSendStallLimit (int milliseconds) noexcept  { sendStallLimitMs = milliseconds; }

private:
    using Deadline = http2::ClosableSocket::Deadline;
    enum class ReadResult { frame, failed, timedOut, tooLarge };

    bool openConnection (Deadline limit);
    void dropConnection();
    bool reopen (uint64_t closesBefore, Deadline callDeadline);
    bool readBetweenCalls();
    bool fail (const std::string& error);
    bool failAndClose (const std::string& error);
    bool sendClientSettings (Deadline deadline);
    bool awaitServerSettings (Deadline deadline, std::string& why);
    std::string describeHttp1Answer (Deadline deadline);
    http2::ClosableSocket::Result writeFrames (const std::vector<http2::Frame>& frames, Deadline deadline);
    ReadResult receiveInput (size_t wanted, Deadline deadline);
    ReadResult readFrame (http2::Frame& frame, Deadline deadline);
    std::optional<std::vector<uint8_t>> exchange (http2::UnaryExchange& call, const std::vector<http2::Frame>& opening,
                                                  int timeoutMs, Deadline callDeadline);

    std::string host;
    int port;
    http2::ClosableSocket socket;
    std::atomic<bool> connected { false };
    std::atomic<uint64_t> closeRequests { 0 };   // close() calls: a call in progress never undoes one
    uint32_t nextStreamId = 1;
    std::string lastError;
    int sendStallLimitMs = defaultSendStallLimitMs;
    std::unique_ptr<http2::ConnectionState> connection;
    std::vector<uint8_t> input;   // octets of a frame not yet wholly received, kept from one read to the next
};

} // namespace vexlo
