#include "daw/http2/Http2Client.h"

#include "daw/http2/HpackLiteral.h"
#include "daw/http2/ResponseCollector.h"

namespace vexlo
{

using namespace http2;

static constexpr int connectTimeoutMs = 5000;
static constexpr int settingsFramesToWait = 10;

static constexpr char connectionPreface[] = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
static constexpr size_t connectionPrefaceSize = sizeof (connectionPreface) - 1;

// SETTINGS_MAX_CONCURRENT_STREAMS = 1,048,576; the initial stream window stays at 65,535.
static constexpr uint8_t clientSettings[] = { 0x00, 0x03, 0x00, 0x10, 0x00, 0x00 };

// Raises the connection's receive window from 65,535 to 2^31 - 1.
static constexpr uint32_t connectionWindowIncrement = 0x7fff0000;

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

    if (! socket.open (host, port, connectTimeoutMs))
        return fail (("TCP connect failed to " + host + ":" + std::to_string (port)).c_str());

    if (! socket.send (connectionPreface, connectionPrefaceSize))
        return failAndClose ("Failed to send HTTP/2 connection preface");

    if (! sendClientSettings())
        return failAndClose ("Failed to send SETTINGS frame");

    if (! awaitServerSettings())
        return failAndClose ("Failed to receive server SETTINGS");

    connectionWindow = ReceiveWindow (maxWindowSize);
    nextStreamId = 1;
    connected = true;
    return true;
}

void Http2Client::close()
{
    connected = false;
    socket.close();
}

bool Http2Client::isConnected() const
{
    return connected && socket.isOpen();
}

std::optional<std::vector<uint8_t>> Http2Client::unaryCall (const std::string& path, const std::vector<uint8_t>& message)
{
    if (! isConnected())
        return std::nullopt;

    const auto streamId = nextStreamId;
    nextStreamId += 2;

    if (! sendHeaders (streamId, path))
    {
        fail ("Failed to send HEADERS");
        return std::nullopt;
    }

    if (! sendGrpcMessage (streamId, message))
    {
        fail ("Failed to send DATA");
        return std::nullopt;
    }

    return readResponse (streamId);
}

bool Http2Client::fail (const char* error)
{
    lastError = error;
    connected = false;
    return false;
}

bool Http2Client::failAndClose (const char* error)
{
    lastError = error;
    close();
    return false;
}

bool Http2Client::sendClientSettings()
{
    const auto increment = windowIncrementPayload (connectionWindowIncrement);

    return writeFrame (settings, 0, 0, clientSettings, sizeof (clientSettings))
        && writeFrame (windowUpdate, 0, 0, increment.data(), increment.size());
}

bool Http2Client::awaitServerSettings()
{
    for (int i = 0; i < settingsFramesToWait; ++i)
    {
        Frame frame;

        if (! readFrame (frame) || frame.type == goAway)
            return false;

        if (frame.type == settings && (frame.flags & ack) == 0)
            return writeFrame (settings, ack, 0, nullptr, 0);
    }

    return false;
}

bool Http2Client::writeFrame (uint8_t type, uint8_t flags, uint32_t streamId, const uint8_t* data, size_t length)
{
    const auto header = encodeFrameHeader ({ static_cast<uint32_t> (length), type, flags, streamId });

    if (! socket.send (header.data(), header.size()))
        return false;

    return length == 0 || data == nullptr || socket.send (data, length);
}

bool Http2Client::writeFrame (const Frame& frame)
{
    return writeFrame (frame.type, frame.flags, frame.streamId, frame.payload.data(), frame.payload.size());
}

bool Http2Client::readFrame (Frame& frame)
{
    uint8_t headerOctets[frameHeaderSize];

    if (! socket.receive (headerOctets, sizeof (headerOctets)))
        return false;

    const auto header = decodeFrameHeader (headerOctets);
    frame.type = header.type;
    frame.flags = header.flags;
    frame.streamId = header.streamId;
    frame.payload.assign (header.length, 0);

    return socket.receive (frame.payload.data(), frame.payload.size());
}

bool Http2Client::sendHeaders (uint32_t streamId, const std::string& path)
{
    const auto block = buildHeaderBlock (path, host + ":" + std::to_string (port));
    return writeFrame (headers, endHeaders, streamId, block.data(), block.size());
}

bool Http2Client::sendGrpcMessage (uint32_t streamId, const std::vector<uint8_t>& message)
{
    const auto length = static_cast<uint32_t> (message.size());

    std::vector<uint8_t> payload { 0x00,
                                   static_cast<uint8_t> (length >> 24), static_cast<uint8_t> (length >> 16),
                                   static_cast<uint8_t> (length >> 8), static_cast<uint8_t> (length) };
    payload.insert (payload.end(), message.begin(), message.end());

    return writeFrame (data, endStream, streamId, payload.data(), payload.size());
}

std::optional<std::vector<uint8_t>> Http2Client::readResponse (uint32_t streamId)
{
    ResponseCollector collector (streamId);
    std::vector<Frame> answers;

    for (;;)
    {
        Frame frame;

        if (! readFrame (frame))
        {
            fail ("Failed to read frame");
            return std::nullopt;
        }

        // Every DATA frame counts against the connection window, whatever its stream.
        if (frame.type == data)
            if (const auto increment = connectionWindow.consume (static_cast<uint32_t> (frame.payload.size())))
                answers.push_back ({ windowUpdate, 0, 0, windowIncrementPayload (increment) });

        const auto outcome = collector.handle (frame, answers);

        // Acknowledgements and window updates are best effort: a broken connection shows in the next read.
        for (const auto& answer : answers)
            writeFrame (answer);

        answers.clear();

        switch (outcome)
        {
            case ResponseCollector::Outcome::more:
                break;

            case ResponseCollector::Outcome::complete:
                return collector.takeMessage();

            case ResponseCollector::Outcome::malformedFrame:
                fail ("Failed to read frame");
                return std::nullopt;

            case ResponseCollector::Outcome::goAway:
                fail ("Server sent GOAWAY");
                return std::nullopt;

            case ResponseCollector::Outcome::streamReset:
                lastError = "Stream reset";
                return std::nullopt;

            case ResponseCollector::Outcome::incompleteMessage:
                lastError = "Incomplete gRPC message";
                return std::nullopt;

            case ResponseCollector::Outcome::noData:
                lastError = "No gRPC response data";
                return std::nullopt;
        }
    }
}

} // namespace vexlo
