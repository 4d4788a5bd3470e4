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

        size_t first = 0, last = frame.payload.size();

        if ((frame.flags & padded) != 0)
        {
            if (frame.payload.empty() || frame.payload[0] >= frame.payload.size())
                return Result::malformed;

            last -= frame.payload[0];
            first = 1;
        }

        if ((frame.flags & priorityFlag) != 0)
            first += priorityFieldsSize;

        if (first > last)
            return Result::malformed;

        collected.assign (frame.payload.begin() + static_cast<std::ptrdiff_t> (first),
                          frame.payload.begin() + static_cast<std::ptrdiff_t> (last));
        stream = frame.streamId;
        endOfStream = (frame.flags & endStream) != 0;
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

    if (collected.size() > maxBlockSize)
    {
        inBlock = false;
        return Result::malformed;
    }

    inBlock = (frame.flags & endHeaders) == 0;
    return inBlock ? Result::incomplete : Result::complete;
}

} // namespace vexlo::http2
