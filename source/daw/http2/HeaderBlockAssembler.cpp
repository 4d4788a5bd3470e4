/*
 * Keeps the payload of a HEADERS frame, minus its padding and priority fields, then appends each
 * CONTINUATION payload on the same stream until END_HEADERS. inBlock carries the open state from
 * one call of add to the next.
 */
#include "daw/http2/HeaderBlockAssembler.h"

namespace vexlo::http2
{

static constexpr size_t priorityFieldsSize = 5;

HeaderBlockAssembler::Result HeaderBlockAssembler::add (const Frame& frame)
{
    if (frame.streamId == 0)
        return Result::malformed;

    if (frame.type == headers)
    {
        if (inBlock)
            return Result::malformed;

        auto content = contentWithoutPadding (frame);

        if (! content)
            return Result::malformed;

        // The priority fields are a 4-octet stream dependency and a 1-octet weight; they are
        // skipped after the padding has been set aside.
        if ((frame.flags & priorityFlag) != 0)
            content->first += priorityFieldsSize;

        if (content->first > content->last)
            return Result::malformed;

        collected.assign (frame.payload.begin() + static_cast<std::ptrdiff_t> (content->first),
                          frame.payload.begin() + static_cast<std::ptrdiff_t> (content->last));
        stream = frame.streamId;
        endOfStream = (frame.flags & endStream) != 0;
        octetsReceived = 0;
    }
    else if (frame.type == continuation)
    {
        if (! inBlock || frame.streamId != stream)
            return Result::malformed;

        collected.insert (collected.end(), frame.payload.begin(), frame.payload.end());
    }
    else
    {
        return Result::malformed;
    }

    // Each frame is counted with its header and any padding, and the count restarts at each
    // HEADERS frame, so a run of empty CONTINUATION frames also reaches the limit.
    octetsReceived += frameHeaderSize + frame.payload.size();

    if (octetsReceived > maxBlockSize)
    {
        inBlock = false;
        return Result::malformed;
    }

    inBlock = (frame.flags & endHeaders) == 0;
    return inBlock ? Result::incomplete : Result::complete;
}

} // namespace vexlo::http2
