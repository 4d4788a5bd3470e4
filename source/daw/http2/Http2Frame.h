#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexlo::http2
{

enum FrameType : uint8_t
{
    data         = 0x0,
    headers      = 0x1,
    rstStream    = 0x3,
    settings     = 0x4,
    ping         = 0x6,
    goAway       = 0x7,
    windowUpdate = 0x8
};

enum FrameFlags : uint8_t
{
    endStream  = 0x1,   // DATA and HEADERS
    ack        = 0x1,   // SETTINGS and PING
    endHeaders = 0x4,
    padded     = 0x8    // DATA
};

constexpr size_t frameHeaderSize = 9;

/** The first window of every stream and of the connection, before any WINDOW_UPDATE. */
constexpr uint32_t defaultWindowSize = 65535;
constexpr uint32_t maxWindowSize = 0x7fffffff;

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

/** A WINDOW_UPDATE payload: the 31-bit increment, big-endian. */
std::vector<uint8_t> windowIncrementPayload (uint32_t increment);

} // namespace vexlo::http2
