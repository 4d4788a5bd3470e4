/*
 * Reads protocol-buffers values by moving one position pointer toward end. Each read checks the
 * pointer against end, so truncated input yields shorter values instead of reads beyond the range.
 */
#include "daw/ptsl/ProtoReader.h"

namespace vexlo
{

ProtoReader::ProtoReader (const uint8_t* data, size_t size) noexcept
    : position (data), end (data + size)
{
}

bool ProtoReader::hasMore() const noexcept
{
    return position < end;
}

ProtoReader::Tag ProtoReader::readTag() noexcept
{
    if (! hasMore())
        return {};

    const auto tag = readVarint();
    // The low three bits hold the wire type and the rest the field number; e.g. tag octet 0x12
    // gives field 2, wire type 2.
    return { tag >> 3, static_cast<uint8_t> (tag & 7) };
}

uint64_t ProtoReader::readVarint() noexcept
{
    uint64_t value = 0;

    for (unsigned shift = 0; position < end; shift += 7)
    {
        const auto octet = *position++;

        // Groups past the tenth still advance the position but are dropped, since a shift of 64 or
        // more is undefined.
        if (shift < 64)
            value |= static_cast<uint64_t> (octet & 0x7f) << shift;

        if ((octet & 0x80) == 0)
            break;
    }

    return value;
}

void ProtoReader::readBytes (const uint8_t*& data, size_t& size) noexcept
{
    const auto declared = readVarint();
    const auto remaining = static_cast<uint64_t> (end - position);

    data = position;
    // Example: a declared length of 10 with 4 octets left gives size 4 and leaves the reader at
    // end.
    size = static_cast<size_t> (declared < remaining ? declared : remaining);
    position += size;
}

std::string ProtoReader::readString()
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    readBytes (data, size);
    return std::string (reinterpret_cast<const char*> (data), size);
}

bool ProtoReader::skipField (uint8_t wireType) noexcept
{
    switch (static_cast<WireType> (wireType))
    {
        case WireType::varint:          readVarint(); return true;
        case WireType::fixed64:         return skip (8);
        case WireType::lengthDelimited: return skip (readVarint());
        case WireType::fixed32:         return skip (4);
    }

    return true;   // group markers and unknown wire types carry nothing beyond the tag
}

bool ProtoReader::skip (uint64_t count) noexcept
{
    // Comparing with the remaining count avoids forming a pointer beyond end.
    if (count > static_cast<uint64_t> (end - position))
    {
        position = end;
        return false;
    }

    position += count;
    return true;
}

} // namespace vexlo
