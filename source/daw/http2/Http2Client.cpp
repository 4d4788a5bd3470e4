#include "daw/http2/Http2Client.h"

#include "daw/http2/HpackLiteral.h"
#include "daw/http2/UnaryExchange.h"

#include <algorithm>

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
// sending cannot hold the call back, and the call reads the rest.
static constexpr int framesBetweenCallsLimit = 1000;

// Raises the connection's receive window from 65,535 to 2^31 - 1.
static constexpr uint32_t connectionWindowIncrement = 0x7fff0000;

// Request DATA written in one go: large enough for few system calls, small enough that
// WINDOW_UPDATEs and PINGs are read in between.
static constexpr size_t sendBatchSize = 256 * 1024;

static constexpr size_t grpcPrefixSize = 5;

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
    return openConnection();
}

bool Http2Client::openConnection()
{
    connection = std::make_unique<ConnectionState>();

    if (! socket.open (host, port, connectTimeoutMs))
        return fail ("TCP connect failed to " + host + ":" + std::to_string (port));

    if (socket.send (connectionPreface, connectionPrefaceSize, sendStallLimitMs) != ClosableSocket::Result::done)
        return failAndClose ("Failed to send HTTP/2 connection preface");

    if (! sendClientSettings())
        return failAndClose ("Failed to send SETTINGS frame");

    if (! awaitServerSettings())
        return failAndClose ("Failed to receive server SETTINGS");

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
    for (int i = 0; i < framesBetweenCallsLimit; ++i)
    {
        // Only what has already arrived is read: a live, quiet connection costs no wait.
        uint8_t headerOctets[frameHeaderSize];
        const auto first = socket.receive (headerOctets, 1, 0);

        if (first == ClosableSocket::Result::timedOut)
            return true;

        if (first != ClosableSocket::Result::done)
            return fail ("Server closed the connection");

        Frame frame;

        if (socket.receive (headerOctets + 1, frameHeaderSize - 1, connectTimeoutMs) != ClosableSocket::Result::done)
            return fail ("Failed to read frame");

        const auto read = readPayload (headerOctets, frame, connectTimeoutMs);

        if (read == ReadResult::tooLarge)
            return false;

        if (read != ReadResult::frame)
            return fail ("Failed to read frame");

        std::vector<Frame> answers;
        const auto result = connection->handleBetweenCalls (frame, answers);

        // A server going away takes no new stream, whatever its last stream id.
        if (result == ConnectionState::Result::goAway)
            return fail ("Server sent GOAWAY");

        if (result == ConnectionState::Result::error)
            return fail (connection->getError());

        if (writeFrames (answers) != ClosableSocket::Result::done)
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
    const auto callStart = juce::Time::getMillisecondCounter();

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
        if (! checkConnection() && ! reopen (closesBefore))
            return std::nullopt;

        const auto streamId = nextStreamId;
        nextStreamId += 2;

        UnaryExchange call (*connection, streamId, std::move (body));

        std::vector<Frame> opening;
        opening.push_back ({ headers, endHeaders, streamId, buildHeaderBlock (path, host + ":" + std::to_string (port)) });

        // A retry spends what is left of the call's deadline, not a deadline of its own.
        auto reply = exchange (call, opening, timeoutMs, callStart);

        if (reply.has_value() || attempt > 0 || ! call.neverProcessed())
            return reply;

        body = call.takeRequestBody();
    }
}

bool Http2Client::reopen (uint64_t closesBefore)
{
    dropConnection();

    // Only a connection the owner still wants is opened again: a close() from another thread,
    // before or during the connect, stays closed.
    if (closeRequests != closesBefore || ! openConnection())
        return false;

    if (closeRequests == closesBefore)
        return true;

    dropConnection();
    return false;
}

std::optional<std::vector<uint8_t>> Http2Client::exchange (UnaryExchange& call, const std::vector<Frame>& opening,
                                                           int callTimeoutMs, juce::uint32 callStart)
{
    auto frames = opening;
    bool headersSent = false;
    std::optional<juce::uint32> waitingSince;

    for (;;)
    {
        // The first write carries the HEADERS frame and one DATA frame: all of a small call, and
        // little enough that a server that stops reading shows in a DATA write.
        call.takeFramesToSend (frames, headersSent ? sendBatchSize : 1);

        while (! frames.empty())
        {
            const auto written = writeFrames (frames);

            const auto what = headersSent ? std::string ("Failed to send DATA") : std::string ("Failed to send HEADERS");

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
        int timeoutMs = -1;

        if (call.waitingForWindow())
        {
            if (! waitingSince)
                waitingSince = juce::Time::getMillisecondCounter();

            timeoutMs = std::max (0, sendStallLimitMs - static_cast<int> (juce::Time::getMillisecondCounter() - *waitingSince));
        }
        else
        {
            waitingSince.reset();
        }

        // The call's deadline bounds every wait for the reply, whatever the server sends meanwhile.
        if (callTimeoutMs >= 0)
        {
            const auto callLeft = std::max (0, callTimeoutMs - static_cast<int> (juce::Time::getMillisecondCounter() - callStart));
            timeoutMs = timeoutMs < 0 ? callLeft : std::min (timeoutMs, callLeft);
        }

        Frame frame;
        const auto read = readFrame (frame, timeoutMs);

        if (read == ReadResult::timedOut && callTimeoutMs >= 0
            && static_cast<int> (juce::Time::getMillisecondCounter() - callStart) >= callTimeoutMs)
        {
            failAndClose ("Deadline exceeded: no reply within " + std::to_string (callTimeoutMs) + " ms");
            return std::nullopt;
        }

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
                writeFrames (answers);

                // The server is shutting down: this call was still answered, but the
                // connection takes no new stream.
                if (call.serverGoingAway())
                {
                    lastError = "Server sent GOAWAY";
                    dropConnection();
                }

                return call.takeMessage();

            case UnaryExchange::Outcome::callFailed:
                writeFrames (answers);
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

bool Http2Client::sendClientSettings()
{
    return writeFrames ({ { settings, 0, 0, std::vector<uint8_t> (std::begin (clientSettings), std::end (clientSettings)) },
                          { windowUpdate, 0, 0, windowIncrementPayload (connectionWindowIncrement) } })
        == ClosableSocket::Result::done;
}

bool Http2Client::awaitServerSettings()
{
    // A peer that takes the connection but never speaks HTTP/2 must not hold the worker: the
    // server's SETTINGS are awaited no longer than the connection itself.
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (connectTimeoutMs);

    for (int i = 0; i < settingsFramesToWait; ++i)
    {
        const auto now = juce::Time::getMillisecondCounter();
        const auto timeLeft = deadline > now ? static_cast<int> (deadline - now) : 0;
        Frame frame;

        if (timeLeft == 0 || readFrame (frame, timeLeft) != ReadResult::frame || frame.type == goAway)
            return false;

        // The SETTINGS frame is answered with its acknowledgement; a WINDOW_UPDATE of the
        // connection may come first and counts for the calls to come.
        const auto isServerSettings = frame.type == settings && (frame.flags & ack) == 0;

        if (isServerSettings || (frame.type == windowUpdate && frame.streamId == 0))
        {
            std::vector<Frame> answers;

            if (connection->handle (frame, answers, nullptr) != ConnectionState::Result::handled
                || writeFrames (answers) != ClosableSocket::Result::done)
                return false;

            if (isServerSettings)
                return true;
        }
    }

    return false;
}

ClosableSocket::Result Http2Client::writeFrames (const std::vector<Frame>& frames)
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

    return socket.send (octets.data(), octets.size(), sendStallLimitMs);
}

Http2Client::ReadResult Http2Client::readFrame (Frame& frame, int timeoutMs)
{
    uint8_t headerOctets[frameHeaderSize];

    const auto received = socket.receive (headerOctets, sizeof (headerOctets), timeoutMs);

    if (received != ClosableSocket::Result::done)
        return received == ClosableSocket::Result::timedOut ? ReadResult::timedOut : ReadResult::failed;

    return readPayload (headerOctets, frame, timeoutMs);
}

Http2Client::ReadResult Http2Client::readPayload (const uint8_t* headerOctets, Frame& frame, int timeoutMs)
{
    const auto header = decodeFrameHeader (headerOctets);

    // Checked before anything is allocated: the length alone may claim up to 16 MiB.
    if (header.length > defaultMaxFrameSize)
    {
        failAndClose ("Server sent a frame of " + std::to_string (header.length) + " octets, above the "
                      + std::to_string (defaultMaxFrameSize) + " allowed");
        return ReadResult::tooLarge;
    }

    frame.type = header.type;
    frame.flags = header.flags;
    frame.streamId = header.streamId;
    frame.payload.assign (header.length, 0);

    // Once the header is in, the rest of the frame follows at once from a working server.
    const auto payload = socket.receive (frame.payload.data(), frame.payload.size(), timeoutMs);

    if (payload != ClosableSocket::Result::done)
        return payload == ClosableSocket::Result::timedOut ? ReadResult::timedOut : ReadResult::failed;

    return ReadResult::frame;
}

} // namespace vexlo
