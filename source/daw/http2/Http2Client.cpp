#include "daw/http2/Http2Client.h"

#include "daw/http2/HpackLiteral.h"
#include "daw/http2/UnaryExchange.h"

#include <algorithm>
#include <cstring>

namespace vexlo
{

using namespace http2;

static constexpr int connectTimeoutMs = 5000;
static constexpr int settingsFramesToWait = 10;

static constexpr char connectionPreface[] = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
static constexpr size_t connectionPrefaceSize = sizeof (connectionPreface) - 1;

// SETTINGS_ENABLE_PUSH = 0, as a pushed stream would be a connection error here;
// SETTINGS_MAX_CONCURRENT_STREAMS = 1,048,576; the initial stream window stays at 65,535.
static constexpr uint8_t clientSettings[] = { 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,
                                              0x00, 0x03, 0x00, 0x10, 0x00, 0x00 };

// Frames read at most between two calls before the call goes ahead: a server that never stops
// sending cannot hold the call back, and the call reads the rest. Bounded by time as well.
static constexpr int framesBetweenCallsLimit = 1000;

// Raises the connection's receive window from 65,535 to 2^31 - 1.
static constexpr uint32_t connectionWindowIncrement = 0x7fff0000;

// Request DATA written in one go: large enough for few system calls, small enough that
// WINDOW_UPDATEs and PINGs are read in between.
static constexpr size_t sendBatchSize = 256 * 1024;

static constexpr size_t grpcPrefixSize = 5;

// How an HTTP/1 server's answer to the preface begins.
static const std::string http1Prefix = "HTTP/1.";

Http2Client::Http2Client (std::string hostName, int portNumber)
    : host (std::move (hostName)), port (portNumber)
{
}

Http2Client::~Http2Client()
{
    close();
}

bool Http2Client::connect()
{
    close();
    return openConnection (Deadline::max());
}

static int millisecondsUntil (ClosableSocket::Deadline deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds> (deadline - ClosableSocket::Clock::now()).count();
    return static_cast<int> (std::max<decltype (left)> (left, 0));
}

bool Http2Client::openConnection (Deadline limit)
{
    connection = std::make_unique<ConnectionState>();
    input.clear();

    // The whole connect, from the name lookup to the server's SETTINGS, has one deadline, and
    // one made inside a call also ends with that call's.
    const auto deadline = std::min (ClosableSocket::deadlineAfter (connectTimeoutMs), limit);

    if (! socket.open (host, port, millisecondsUntil (deadline)))
        return fail ("TCP connect failed to " + host + ":" + std::to_string (port));

    if (socket.send (connectionPreface, connectionPrefaceSize, sendStallLimitMs, deadline) != ClosableSocket::Result::done)
        return failAndClose ("Failed to send HTTP/2 connection preface");

    if (! sendClientSettings (deadline))
        return failAndClose ("Failed to send SETTINGS frame");

    std::string why;

    if (! awaitServerSettings (deadline, why))
        return failAndClose ("Failed to receive server SETTINGS" + why);

    nextStreamId = 1;
    connected = true;
    return true;
}

void Http2Client::close()
{
    ++closeRequests;
    dropConnection();
}

void Http2Client::dropConnection()
{
    connected = false;
    socket.close();
}

void Http2Client::stop()
{
    ++closeRequests;
    connected = false;
    socket.stop();
}

void Http2Client::resume()
{
    socket.resume();
}

bool Http2Client::isConnected() const
{
    return connected && socket.isOpen();
}

bool Http2Client::checkConnection()
{
    if (isConnected() && connection != nullptr && ! readBetweenCalls())
        dropConnection();

    return isConnected();
}

bool Http2Client::readBetweenCalls()
{
    const auto limit = ClosableSocket::deadlineAfter (betweenCallsLimitMs);

    for (int i = 0; i < framesBetweenCallsLimit && ClosableSocket::Clock::now() < limit; ++i)
    {
        // Only what has already arrived is read: a live, quiet connection costs no wait, and a
        // frame that has come in part waits in the input for the rest.
        Frame frame;
        const auto read = readFrame (frame, ClosableSocket::Clock::now());

        if (read == ReadResult::timedOut)
            return true;

        if (read == ReadResult::tooLarge)
            return false;

        if (read != ReadResult::frame)
            return fail (input.empty() ? "Server closed the connection" : "Failed to read frame");

        std::vector<Frame> answers;
        const auto result = connection->handleBetweenCalls (frame, answers);

        // A server going away takes no new stream, whatever its last stream id.
        if (result == ConnectionState::Result::goAway)
            return fail ("Server sent GOAWAY");

        if (result == ConnectionState::Result::error)
            return fail (connection->getError());

        // An answer written in part would break the connection: one the server does not take
        // at once ends it.
        if (writeFrames (answers, limit) != ClosableSocket::Result::done)
            return fail ("Server closed the connection");
    }

    return true;
}

std::optional<std::vector<uint8_t>> Http2Client::unaryCall (const std::string& path, const std::vector<uint8_t>& message,
                                                            int timeoutMs)
{
    if (! isConnected() || connection == nullptr)
        return std::nullopt;

    const auto closesBefore = closeRequests.load();
    const auto callDeadline = ClosableSocket::deadlineAfter (timeoutMs);

    std::vector<uint8_t> body;
    body.reserve (grpcPrefixSize + message.size());
    const auto length = static_cast<uint32_t> (message.size());
    body.insert (body.end(), { 0x00, static_cast<uint8_t> (length >> 24), static_cast<uint8_t> (length >> 16),
                               static_cast<uint8_t> (length >> 8), static_cast<uint8_t> (length) });
    body.insert (body.end(), message.begin(), message.end());

    // A call goes out again only when the server certainly never acted on it: once at most.
    for (int attempt = 0;; ++attempt)
    {
        // A connection that died, or was told to go away, while no call was open is replaced
        // before anything is sent on it.
        if (! checkConnection() && ! reopen (closesBefore, callDeadline))
            return std::nullopt;

        const auto streamId = nextStreamId;
        nextStreamId += 2;

        UnaryExchange call (*connection, streamId, std::move (body));

        std::vector<Frame> opening;
        opening.push_back ({ headers, endHeaders, streamId, buildHeaderBlock (path, host + ":" + std::to_string (port)) });

        // A retry spends what is left of the call's deadline, not a deadline of its own.
        auto reply = exchange (call, opening, timeoutMs, callDeadline);

        if (reply.has_value() || attempt > 0 || ! call.neverProcessed())
            return reply;

        body = call.takeRequestBody();
    }
}

bool Http2Client::reopen (uint64_t closesBefore, Deadline callDeadline)
{
    dropConnection();

    // Only a connection the owner still wants is opened again: a close() from another thread,
    // before or during the connect, stays closed.
    if (closeRequests != closesBefore || ! openConnection (callDeadline))
        return false;

    if (closeRequests == closesBefore)
        return true;

    dropConnection();
    return false;
}

std::optional<std::vector<uint8_t>> Http2Client::exchange (UnaryExchange& call, const std::vector<Frame>& opening,
                                                           int callTimeoutMs, Deadline callDeadline)
{
    auto frames = opening;
    bool headersSent = false;
    std::optional<Deadline> windowDeadline;

    const auto deadlineExceeded = [&] (const char* detail)
    {
        failAndClose ("Deadline exceeded: no reply within " + std::to_string (callTimeoutMs) + " ms" + detail);
        return std::nullopt;
    };

    for (;;)
    {
        // Looked at before every frame, not only when a read times out: a server that keeps
        // sending what is no reply (PINGs, SETTINGS, window updates, unknown frames) cannot hold
        // the call past its deadline.
        if (ClosableSocket::Clock::now() >= callDeadline)
            return deadlineExceeded ("");

        // The first write carries the HEADERS frame and one DATA frame: all of a small call, and
        // little enough that a server that stops reading shows in a DATA write.
        call.takeFramesToSend (frames, headersSent ? sendBatchSize : 1);

        while (! frames.empty())
        {
            const auto written = writeFrames (frames, callDeadline);

            const auto what = headersSent ? std::string ("Failed to send DATA") : std::string ("Failed to send HEADERS");

            if (written == ClosableSocket::Result::timedOut && ClosableSocket::Clock::now() >= callDeadline)
                return deadlineExceeded (": the server stopped reading");

            if (written == ClosableSocket::Result::timedOut)
            {
                failAndClose (what + ": the server read nothing for " + std::to_string (sendStallLimitMs) + " ms");
                return std::nullopt;
            }

            // Once the request is out, only acknowledgements and window updates are sent: their
            // loss shows in the next read, which may still find the reply.
            if (written == ClosableSocket::Result::failed && ! (headersSent && call.requestSent()))
            {
                fail (what);
                return std::nullopt;
            }

            headersSent = true;
            frames.clear();

            if (call.requestSent() || call.waitingForWindow())
                break;

            call.takeFramesToSend (frames, sendBatchSize);
        }

        // While the request waits for window, the server has a bounded time to grant it,
        // whatever else it sends meanwhile.
        if (! call.waitingForWindow())
            windowDeadline.reset();
        else if (! windowDeadline)
            windowDeadline = ClosableSocket::deadlineAfter (sendStallLimitMs);

        Frame frame;
        const auto read = readFrame (frame, std::min (callDeadline, windowDeadline.value_or (Deadline::max())));

        if (read == ReadResult::timedOut && ClosableSocket::Clock::now() >= callDeadline)
            return deadlineExceeded (input.empty() ? "" : ": a frame came only in part");

        if (read == ReadResult::timedOut)
        {
            failAndClose ("Failed to send DATA: the server granted no flow-control window for "
                          + std::to_string (sendStallLimitMs) + " ms");
            return std::nullopt;
        }

        if (read == ReadResult::tooLarge)
            return std::nullopt;

        if (read == ReadResult::failed)
        {
            fail ("Failed to read frame");
            return std::nullopt;
        }

        const auto outcome = call.handle (frame);

        // Acknowledgements and window updates are best effort: a broken connection shows in the next read.
        if (outcome == UnaryExchange::Outcome::more)
            continue;

        std::vector<Frame> answers;
        call.takeFramesToSend (answers, 0);

        switch (outcome)
        {
            case UnaryExchange::Outcome::more:
                break;

            case UnaryExchange::Outcome::complete:
                writeFrames (answers, callDeadline);

                // The server is shutting down: this call was still answered, but the
                // connection takes no new stream.
                if (call.serverGoingAway())
                {
                    lastError = "Server sent GOAWAY";
                    dropConnection();
                }

                return call.takeMessage();

            case UnaryExchange::Outcome::callFailed:
                writeFrames (answers, callDeadline);
                lastError = call.getError();

                if (call.serverGoingAway())
                    dropConnection();

                return std::nullopt;

            case UnaryExchange::Outcome::connectionBroken:
                fail (call.getError());
                return std::nullopt;

            case UnaryExchange::Outcome::connectionError:
                failAndClose (call.getError());
                return std::nullopt;
        }
    }
}

bool Http2Client::fail (const std::string& error)
{
    lastError = error;
    connected = false;
    return false;
}

bool Http2Client::failAndClose (const std::string& error)
{
    lastError = error;
    dropConnection();
    return false;
}

bool Http2Client::sendClientSettings (Deadline deadline)
{
    return writeFrames ({ { settings, 0, 0, std::vector<uint8_t> (std::begin (clientSettings), std::end (clientSettings)) },
                          { windowUpdate, 0, 0, windowIncrementPayload (connectionWindowIncrement) } },
                        deadline)
        == ClosableSocket::Result::done;
}

bool Http2Client::awaitServerSettings (Deadline deadline, std::string& why)
{
    for (int i = 0; i < settingsFramesToWait; ++i)
    {
        // A server of another protocol on the port answers the preface as a request of its own.
        if (i == 0 && receiveInput (http1Prefix.size(), deadline) == ReadResult::frame
            && std::memcmp (input.data(), http1Prefix.data(), http1Prefix.size()) == 0)
        {
            why = describeHttp1Answer (deadline);
            return false;
        }

        Frame frame;
        const auto read = readFrame (frame, deadline);

        if (read == ReadResult::timedOut)
            why = ": no answer within " + std::to_string (connectTimeoutMs) + " ms";

        if (read != ReadResult::frame || frame.type == goAway)
            return false;

        // The SETTINGS frame is answered with its acknowledgement; a WINDOW_UPDATE of the
        // connection may come first and counts for the calls to come.
        const auto isServerSettings = frame.type == settings && (frame.flags & ack) == 0;

        if (isServerSettings || (frame.type == windowUpdate && frame.streamId == 0))
        {
            std::vector<Frame> answers;

            if (connection->handle (frame, answers, nullptr) != ConnectionState::Result::handled
                || writeFrames (answers, deadline) != ClosableSocket::Result::done)
                return false;

            if (isServerSettings)
                return true;
        }
    }

    return false;
}

std::string Http2Client::describeHttp1Answer (Deadline deadline)
{
    // "HTTP/1.1 400": the version and the status code, as far as the server sent them, tell
    // what it made of the preface.
    const auto prefix = http1Prefix.size();
    receiveInput (prefix + 5, deadline);

    const auto isDigit = [this] (size_t i) { return i < input.size() && input[i] >= '0' && input[i] <= '9'; };

    const auto version = isDigit (prefix) ? http1Prefix + static_cast<char> (input[prefix]) : std::string ("HTTP/1");
    const auto status = input.size() > prefix + 1 && input[prefix + 1] == ' ' && isDigit (prefix + 2) && isDigit (prefix + 3) && isDigit (prefix + 4)
                          ? " with status " + std::string (input.begin() + static_cast<std::ptrdiff_t> (prefix + 2), input.end())
                          : std::string();

    return ": " + host + ":" + std::to_string (port) + " is an " + version + " server, not HTTP/2 (it answered the preface"
         + status + ")";
}

ClosableSocket::Result Http2Client::writeFrames (const std::vector<Frame>& frames, Deadline deadline)
{
    if (frames.empty())
        return ClosableSocket::Result::done;

    size_t total = 0;

    for (const auto& frame : frames)
        total += frameHeaderSize + frame.payload.size();

    std::vector<uint8_t> octets;
    octets.reserve (total);

    for (const auto& frame : frames)
    {
        const auto header = encodeFrameHeader ({ static_cast<uint32_t> (frame.payload.size()), frame.type, frame.flags, frame.streamId });
        octets.insert (octets.end(), header.begin(), header.end());
        octets.insert (octets.end(), frame.payload.begin(), frame.payload.end());
    }

    return socket.send (octets.data(), octets.size(), sendStallLimitMs, deadline);
}

Http2Client::ReadResult Http2Client::receiveInput (size_t wanted, Deadline deadline)
{
    const auto have = input.size();

    if (have >= wanted)
        return ReadResult::frame;

    input.resize (wanted);
    size_t received = 0;
    const auto result = socket.receive (input.data() + have, wanted - have, deadline, received);
    input.resize (have + received);

    if (result == ClosableSocket::Result::done)
        return ReadResult::frame;

    return result == ClosableSocket::Result::timedOut ? ReadResult::timedOut : ReadResult::failed;
}

Http2Client::ReadResult Http2Client::readFrame (Frame& frame, Deadline deadline)
{
    // A frame is read into the input until it is whole; what came of it before a time-out
    // stays there for the next read, so no read has to wait for the rest of a frame.
    if (const auto header = receiveInput (frameHeaderSize, deadline); header != ReadResult::frame)
        return header;

    const auto header = decodeFrameHeader (input.data());

    // Checked before anything is allocated: the length alone may claim up to 16 MiB.
    if (header.length > defaultMaxFrameSize)
    {
        failAndClose ("Server sent a frame of " + std::to_string (header.length) + " octets, above the "
                      + std::to_string (defaultMaxFrameSize) + " allowed");
        return ReadResult::tooLarge;
    }

    if (const auto payload = receiveInput (frameHeaderSize + header.length, deadline); payload != ReadResult::frame)
        return payload;

    frame.type = header.type;
    frame.flags = header.flags;
    frame.streamId = header.streamId;
    frame.payload.assign (input.begin() + static_cast<std::ptrdiff_t> (frameHeaderSize), input.end());
    input.clear();
    return ReadResult::frame;
}

} // namespace vexlo
