/*
 * Hands out consecutive slices of the body it owns, each no longer than both limits given. The
 * slice that reaches the end is marked last, and after it next returns an empty piece.
 */
#include "daw/http2/DataSplitter.h"

#include <algorithm>

namespace vexlo::http2
{

DataSplitter::DataSplitter (std::vector<uint8_t> bodyToSend) noexcept
    : body (std::move (bodyToSend))
{
}

DataSplitter::Piece DataSplitter::next (uint32_t maxFrameSize, uint32_t window) noexcept
{
    if (done)
        return {};

    const auto remaining = body.size() - offset;
    const auto length = static_cast<uint32_t> (std::min<size_t> (remaining, std::min (maxFrameSize, window)));

    Piece piece { body.data() + offset, length, length == remaining };
    offset += length;
    done = piece.last;
    return piece;
}

} // namespace vexlo::http2
