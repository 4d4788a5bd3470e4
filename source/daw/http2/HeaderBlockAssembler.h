#pragma once

#include "daw/http2/Http2Frame.h"

#include <cstdint>
#include <vector>

namespace vexlo::http2
{

/** Joins a HEADERS frame and its CONTINUATION frames into one header block, without padding
    and priority fields. The block is bounded: a server may not grow it without end, and every
    frame of it counts with its header, so that empty CONTINUATION frames are bounded too.
*/
class HeaderBlockAssembler
{
public:
    static constexpr size_t maxBlockSize = 256 * 1024;

    enum class Result
    {
        incomplete,   // more CONTINUATION frames follow
        complete,     // block(), streamId() and endsStream() describe the whole block
        malformed     // a connection error: the frame breaks the sequence, or the block is too large
    };

    /** True while a block waits for its CONTINUATION: then no other frame may come. */
    bool expectsContinuation() const noexcept   { return inBlock; }

    /** Takes a HEADERS or CONTINUATION frame. */
    Result add (const Frame& frame);

    const std::vector<uint8_t>& block() const noexcept   { return collected; }
    uint32_t streamId() const noexcept                   { return stream; }
    bool endsStream() const noexcept                     { return endOfStream; }

private:
    std::vector<uint8_t> collected;
    size_t octetsReceived = 0;   // the block's frames, headers included
    uint32_t stream = 0;
    bool endOfStream = false;
    bool inBlock = false;
};

} // namespace vexlo::http2
