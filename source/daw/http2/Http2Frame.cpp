/*
 * Converts HTTP/2 frames to and from wire octets: the 9-octet header, padded content, big-endian
 * numbers and WINDOW_UPDATE payloads. Stream ids and window increments keep only their low 31
 * bits, since the top bit is reserved.
 */
#include "daw/http2/Http2Frame.h"

namespace vexlo::http2
{

std::array<uint8_t, frameHeaderSize> encodeFrameHeader (const FrameHeader& header) noexcept
{
    const auto streamId = header.streamId & 0x7fffffffu;

    // The length takes three octets, most significant first: 16,384 gives 0x00 0x40 0x00.
    return { static_cast<uint8_t> (header.length >> 16),
             static_cast<uint8_t> (header.length >> 8),
             static_cast<uint8_t> (header.length),
             header.type,
             header.flags,
             static_cast<uint8_t> (streamId >> 24),
             static_cast<uint8_t> (streamId >> 16),
             static_cast<uint8_t> (streamId >> 8),
             static_cast<uint8_t> (streamId) };
}

// The caller must supply nine readable octets; nothing here checks the size.
FrameHeader decodeFrameHeader (const uint8_t* octets) noexcept
{
    FrameHeader header;
    header.length = (static_cast<uint32_t> (octets[0]) << 16) | (static_cast<uint32_t> (octets[1]) << 8) | octets[2];
    header.type = octets[3];
    header.flags = octets[4];
    header.streamId = read31Bits (octets + 5);
    return header;
}

std::optional<PayloadRange> contentWithoutPadding (const Frame& frame) noexcept
{
    const auto size = frame.payload.size();

    if ((frame.flags & padded) == 0)
        return PayloadRange { 0, size };

    // A 10-octet payload with pad length 3 gives range {1, 7}, content octets 1 to 6; a pad length
    // of 10 or more is refused.
    if (size == 0 || frame.payload[0] >= size)
        return std::nullopt;

    return PayloadRange { 1, size - frame.payload[0] };
}

uint32_t read32Bits (const uint8_t* octets) noexcept
{
    return (static_cast<uint32_t> (octets[0]) << 24) | (static_cast<uint32_t> (octets[1]) << 16)
         | (static_cast<uint32_t> (octets[2]) << 8) | octets[3];
}

uint32_t read31Bits (const uint8_t* octets) noexcept
{
    return read32Bits (octets) & 0x7fffffffu;
}

std::vector<uint8_t> windowIncrementPayload (uint32_t increment)
{
    // Masking keeps the reserved top bit clear.
    increment &= maxWindowSize;
    return { static_cast<uint8_t> (increment >> 24), static_cast<uint8_t> (increment >> 16),
             static_cast<uint8_t> (increment >> 8), static_cast<uint8_t> (increment) };
}

} // namespace vexlo::http2
