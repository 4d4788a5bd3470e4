#include "daw/http2/ResponseCollector.h"

namespace vexlo::http2
{

static constexpr size_t grpcPrefixSize = 5;

ResponseCollector::ResponseCollector (uint32_t stream)
    : streamId (stream)
{
}

ResponseCollector::Outcome ResponseCollector::handle (const Frame& frame, std::vector<Frame>& framesToSend)
{
    auto outcome = Outcome::more;

    if (frame.streamId == 0)
        outcome = handleConnectionFrame (frame, framesToSend);
    else if (frame.streamId == streamId)
        outcome = handleStreamFrame (frame, framesToSend);

    if (outcome == Outcome::more && ++framesRead >= maxFrames)
        return finish();

    return outcome;
}

std::vector<uint8_t> ResponseCollector::takeMessage()
{
    return std::move (message);
}

ResponseCollector::Outcome ResponseCollector::handleConnectionFrame (const Frame& frame, std::vector<Frame>& framesToSend)
{
    switch (frame.type)
    {
        case settings:
            if ((frame.flags & ack) == 0)
                framesToSend.push_back ({ settings, ack, 0, {} });
            break;

        case ping:
            if ((frame.flags & ack) == 0)
                framesToSend.push_back ({ ping, ack, 0, frame.payload });
            break;

        case goAway:
            return Outcome::goAway;

        default:
            break;
    }

    return Outcome::more;
}

ResponseCollector::Outcome ResponseCollector::handleStreamFrame (const Frame& frame, std::vector<Frame>& framesToSend)
{
    const bool ended = (frame.flags & endStream) != 0;

    switch (frame.type)
    {
        case data:
        {
            // Padding is not part of the message: a padded reply would otherwise be read
            // from the pad-length octet on and come out corrupted.
            auto first = frame.payload.begin();
            auto last = frame.payload.end();

            if ((frame.flags & padded) != 0)
            {
                if (frame.payload.empty() || frame.payload[0] >= frame.payload.size())
                    return Outcome::malformedFrame;

                last -= frame.payload[0];
                ++first;
            }

            collected.insert (collected.end(), first, last);
            dataSeen = dataSeen || first != last;

            if (ended)
                return finish();

            // Give the window back as the reply arrives, so replies beyond the initial
            // 65,535 octets complete instead of stalling the server.
            if (const auto increment = streamWindow.consume (static_cast<uint32_t> (frame.payload.size())))
                framesToSend.push_back ({ windowUpdate, 0, streamId, windowIncrementPayload (increment) });

            return Outcome::more;
        }

        case rstStream:
            return Outcome::streamReset;

        case windowUpdate:
            return Outcome::more;

        default:
            return ended ? finish() : Outcome::more;
    }
}

ResponseCollector::Outcome ResponseCollector::finish()
{
    if (! dataSeen || collected.size() < grpcPrefixSize)
        return Outcome::noData;

    // Octet 0 is the compressed flag; the reply is never compressed, as we offer no encoding.
    const uint64_t length = (static_cast<uint64_t> (collected[1]) << 24) | (static_cast<uint64_t> (collected[2]) << 16)
                            | (static_cast<uint64_t> (collected[3]) << 8) | collected[4];

    if (collected.size() - grpcPrefixSize < length)
        return Outcome::incompleteMessage;

    const auto first = collected.begin() + static_cast<std::ptrdiff_t> (grpcPrefixSize);
    message.assign (first, first + static_cast<std::ptrdiff_t> (length));
    return Outcome::complete;
}

} // namespace vexlo::http2
