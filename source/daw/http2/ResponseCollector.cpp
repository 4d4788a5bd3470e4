#include "daw/http2/ResponseCollector.h"

#include <algorithm>

namespace vexlo::http2
{

static constexpr size_t grpcPrefixSize = 5;

// grpc-message is percent-encoded: "%" and two hex digits stand for one octet.
static std::string percentDecode (const std::string& text)
{
    const auto hex = [] (char c) -> int
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };

    std::string out;
    out.reserve (text.size());

    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '%' && i + 2 < text.size() && hex (text[i + 1]) >= 0 && hex (text[i + 2]) >= 0)
        {
            out.push_back (static_cast<char> (hex (text[i + 1]) * 16 + hex (text[i + 2])));
            i += 2;
        }
        else
        {
            out.push_back (text[i]);
        }
    }

    return out;
}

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
    const bool ended = (frame.flags & endStream) != 0;

    // The whole payload, padding included, counts against the window.
    if (! streamWindow.receive (static_cast<uint32_t> (frame.payload.size())))
        return Outcome::flowControlError;

    // Padding is not part of the message: a padded reply would otherwise be read from the
    // pad-length octet on and come out corrupted.
    const auto content = contentWithoutPadding (frame);

    if (! content)
        return Outcome::malformedFrame;

    const uint8_t* first = frame.payload.data() + content->first;
    const uint8_t* last = frame.payload.data() + content->last;

    dataReceived += static_cast<uint64_t> (last - first);

    if (dataReceived > static_cast<uint64_t> (maxMessageSize) + grpcPrefixSize)
        return Outcome::messageTooLarge;

    if (first != last)
        framesWithoutData = 0;

    while (first != last && prefixLength < grpcPrefixSize)
        prefix[prefixLength++] = *first++;

    if (prefixLength == grpcPrefixSize && ! lengthKnown)
    {
        // Octet 0 is the compressed flag; the reply is never compressed, as we offer no encoding.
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

    if (ended)
        return finish();

    // Give the window back while the message is still arriving, so replies beyond the initial
    // 65,535 octets complete instead of stalling the server. DATA past the message would only
    // be dropped, so it gets no more window than the server had.
    if (! lengthKnown || message.size() < declaredLength)
        if (const auto increment = streamWindow.takeIncrement())
            framesToSend.push_back ({ windowUpdate, 0, streamId, windowIncrementPayload (increment) });

    return Outcome::more;
}

ResponseCollector::Outcome ResponseCollector::handleHeaders (const HeaderList& fields, bool endOfStream)
{
    for (const auto& [name, value] : fields)
    {
        if (name == "grpc-status")
            grpcStatus = parseStatus (value).value_or (2);   // an unreadable status is an unknown error
        else if (name == "grpc-message")
            grpcMessage = percentDecode (value);
    }

    return endOfStream ? finish() : countFrameWithoutData();
}

ResponseCollector::Outcome ResponseCollector::countFrameWithoutData()
{
    return ++framesWithoutData >= maxFramesWithoutData ? finish() : Outcome::more;
}

std::vector<uint8_t> ResponseCollector::takeMessage()
{
    return std::move (message);
}

ResponseCollector::Outcome ResponseCollector::finish()
{
    if (grpcStatus.has_value() && *grpcStatus != 0)
        return Outcome::grpcError;

    if (prefixLength < grpcPrefixSize)
        return Outcome::noData;

    if (message.size() < declaredLength)
        return Outcome::incompleteMessage;

    return Outcome::complete;
}

} // namespace vexlo::http2
