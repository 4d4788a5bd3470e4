#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexlo::http2
{

/** Cuts one request body into DATA frames that fit both the peer's largest frame and the
    window it grants at the moment; the last piece carries END_STREAM.
*/
class DataSplitter
{
public:
    explicit DataSplitter (std::vector<uint8_t> body) noexcept;

    struct Piece
    {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        bool last = false;
    };

    /** The next piece, at most maxFrameSize and window octets long; a piece of length 0 that is
        not last means the window is closed. An empty body is one empty last piece.
    */
    Piece next (uint32_t maxFrameSize, uint32_t window) noexcept;

    bool finished() const noexcept   { return done; }

    /** Gives the whole body back, for sending it again; no piece may be used afterwards. */
    std::vector<uint8_t> takeBody() noexcept   { return std::move (body); }

private:
    std::vector<uint8_t> body;
    size_t offset = 0;
    bool done = false;
};

} // namespace vexlo::http2
