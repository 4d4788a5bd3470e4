#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vexlo::http2
{

enum FrameType : uint8_t
{
    data         = 0x0,
    headers      = 0x1,
    priority     = 0x2,
    rstStream    = 0x3,
    settings     = 0x4,
    pushPromise  = 0x5,
    ping         = 0x6,
    goAway       = 0x7,
    windowUpdate = 0x8,
    continuation = 0x9
};

enum FrameFlags : uint8_t
{
    endStream  = 0x1,   // DATA and HEADERS
    ack        = 0x1,   // SETTINGS and PING
    endHeaders = 0x4,   // HEADERS and CONTINUATION
    padded     = 0x8,   // DATA and HEADERS
    priorityFlag = 0x20 // HEADERS
};

constexpr size_t frameHeaderSize = 9;

/** The first window of every stream and of the connection, before any WINDOW_UPDATE. */
constexpr uint32_t defaultWindowSize = 65535;
constexpr uint32_t maxWindowSize = 0x7fffffff;

/** The largest frame payload either side may send until the other announces more. This client
    never announces more, so it is also the largest frame it accepts.
*/
constexpr uint32_t defaultMaxFrameSize = 16384;
constexpr uint32_t largestMaxFrameSize = 0xffffff;

struct Frame
{
    uint8_t type = 0;
    uint8_t flags = 0;
    uint32_t streamId = 0;
    std::vector<uint8_t> payload;
};

struct FrameHeader
{
    uint32_t length = 0;
    uint8_t type = 0;
    uint8_t flags = 0;
    uint32_t streamId = 0;
};

/** The 9-octet frame header: 24-bit length, type, flags, then the stream id with its reserved bit clear. */
std::array<uint8_t, frameHeaderSize> encodeFrameHeader (const FrameHeader& header) noexcept;
FrameHeader decodeFrameHeader (const uint8_t* octets) noexcept;

/** Where the content of a DATA or HEADERS frame lies in its payload: between the pad-length
    octet and the padding when the frame is PADDED, else the whole payload.
*/
struct PayloadRange
{
    size_t first = 0;
    size_t last = 0;
};

/** Nothing when the padding claims the whole payload or more, which is a connection error. */
std::optional<PayloadRange> contentWithoutPadding (const Frame& frame) noexcept;

/** A big-endian 32-bit number with its top (reserved) bit cleared. */
uint32_t read31Bits (const uint8_t* octets) noexcept;
uint32_t read32Bits (const uint8_t* octets) noexcept;

/** A WINDOW_UPDATE payload: the 31-bit increment, big-endian. */
std::vector<uint8_t> windowIncrementPayload (uint32_t increment);

} // namespace vexlo::http2
