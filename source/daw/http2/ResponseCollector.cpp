#include "daw/http2/ResponseCollector.h"

#include "daw/http2/ServerText.h"
#include "platform/AsciiText.h"

#include <algorithm>

namespace vexlo::http2
{

static constexpr size_t grpcPrefixSize = 5;

static std::optional<int> parseStatus (const std::string& text)
{
    if (text.empty() || text.size() > 9 || ! std::all_of (text.begin(), text.end(), [] (char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;

    return std::stoi (text);
}

ResponseCollector::ResponseCollector (uint32_t stream)
    : streamId (stream)
{
}

ResponseCollector::Outcome ResponseCollector::handleData (const Frame& frame, std::vector<Frame>& framesToSend)
{
    const bool endsStream = (frame.flags & endStream) != 0;

    // The whole payload, padding included, counts against the window.
    if (! streamWindow.receive (static_cast<uint32_t> (frame.payload.size())))
        return Outcome::flowControlError;

    // Padding is not part of the message: a padded reply would otherwise be read from the
    // pad-length octet on and come out corrupted.
    const auto content = contentWithoutPadding (frame);

    if (! content)
        return Outcome::malformedFrame;

    // Without response headers nothing tells that this is a gRPC message at all.
    if (! headersSeen)
        return Outcome::dataBeforeHeaders;

    const uint8_t* first = frame.payload.data() + content->first;
    const uint8_t* last = frame.payload.data() + content->last;

    dataReceived += static_cast<uint64_t> (last - first);
    ended = ended || endsStream;

    if (dataReceived > static_cast<uint64_t> (maxMessageSize) + grpcPrefixSize)
        return Outcome::messageTooLarge;

    if (first != last)
        framesWithoutData = 0;
    else if (! endsStream)
        return countFrameWithoutData();

    while (first != last && prefixLength < grpcPrefixSize)
        prefix[prefixLength++] = *first++;

    if (prefixLength == grpcPrefixSize && ! lengthKnown)
    {
        // Octet 0 is the compressed flag. This client offers no encoding, so a compressed
        // message could only be returned as its compressed octets.
        if (prefix[0] != 0)
            return Outcome::compressedMessage;

        declaredLength = read32Bits (prefix + 1);
        lengthKnown = true;

        if (declaredLength > maxMessageSize)
            return Outcome::messageTooLarge;

        message.reserve (declaredLength);
    }

    // What follows the first message (a second one) is dropped.
    const auto wanted = static_cast<size_t> (declaredLength) - message.size();
    const auto taken = std::min (wanted, static_cast<size_t> (last - first));
    message.insert (message.end(), first, first + taken);

    if (endsStream)
        return finish();

    // Give the window back while the message is still arriving, so replies beyond the initial
    // 65,535 octets complete instead of stalling the server. DATA past the message would only
    // be dropped, so it gets no more window than the server had.
    if (! lengthKnown || message.size() < declaredLength)
        if (const auto increment = streamWindow.takeIncrement())
            framesToSend.push_back ({ windowUpdate, 0, streamId, windowIncrementPayload (increment) });

    return Outcome::more;
}

static bool isGrpcContentType (const std::string& type)
{
    const std::string grpc = "application/grpc";

    return ascii::startsWithIgnoreCase (type, grpc)
        && (type.size() == grpc.size() || type[grpc.size()] == '+' || type[grpc.size()] == ';');
}

ResponseCollector::Outcome ResponseCollector::handleResponseHeaders (const HeaderList& fields, bool endOfStream)
{
    httpStatus.reset();
    contentType.reset();

    for (const auto& [name, value] : fields)
    {
        if (name == ":status")
            httpStatus = value;
        else if (name == "content-type")
            contentType = value;
    }

    // An informational (1xx) block comes before the real response headers.
    if (httpStatus && httpStatus->size() == 3 && (*httpStatus)[0] == '1' && ! endOfStream)
        return countFrameWithoutData();

    headersSeen = true;

    if (httpStatus != "200" || ! contentType || ! isGrpcContentType (*contentType))
        return Outcome::notGrpc;

    return endOfStream ? handleTrailers (fields) : countFrameWithoutData();
}

ResponseCollector::Outcome ResponseCollector::handleTrailers (const HeaderList& fields)
{
    trailersSeen = true;

    for (const auto& [name, value] : fields)
    {
        if (name == "grpc-status")
            grpcStatus = parseStatus (value).value_or (2);   // an unreadable status is an unknown error
        else if (name == "grpc-message")
            grpcMessage = decodeGrpcMessage (value);
    }

    return finish();
}

ResponseCollector::Outcome ResponseCollector::handleHeaders (const HeaderList& fields, bool endOfStream)
{
    ended = ended || endOfStream;

    if (! headersSeen)
        return handleResponseHeaders (fields, endOfStream);

    // Only a block that ends the stream holds trailers; another one brings nothing.
    return endOfStream ? handleTrailers (fields) : countFrameWithoutData();
}

ResponseCollector::Outcome ResponseCollector::countFrameWithoutData()
{
    if (++framesWithoutData < maxFramesWithoutData)
        return Outcome::more;

    return prefixLength < grpcPrefixSize ? Outcome::noData : Outcome::notEnded;
}

std::vector<uint8_t> ResponseCollector::takeMessage()
{
    return std::move (message);
}

// A server's text goes into an error message: only so much of it, and as valid text.
static std::string quoted (const std::string& text)
{
    constexpr size_t longest = 100;
    return toValidText (text.size() <= longest ? text : text.substr (0, longest)) + (text.size() <= longest ? "" : "...");
}

std::string ResponseCollector::describeHeaders() const
{
    if (! httpStatus)
        return "Reply headers without :status";

    if (*httpStatus != "200")
        return "HTTP status " + quoted (*httpStatus) + (contentType ? " (" + quoted (*contentType) + ")" : std::string())
             + " instead of a gRPC reply";

    return contentType ? "Not a gRPC reply: content-type " + quoted (*contentType)
                       : std::string ("Not a gRPC reply: no content-type");
}

ResponseCollector::Outcome ResponseCollector::finish()
{
    if (grpcStatus.has_value() && *grpcStatus != 0)
        return Outcome::grpcError;

    if (! trailersSeen)
        return Outcome::noTrailers;

    if (! grpcStatus.has_value())
        return Outcome::noGrpcStatus;

    if (prefixLength < grpcPrefixSize)
        return Outcome::noData;

    if (message.size() < declaredLength)
        return Outcome::incompleteMessage;

    return Outcome::complete;
}

} // namespace vexlo::http2
