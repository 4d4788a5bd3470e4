#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexlo
{

/** Protocol-buffers wire types used by the PTSL messages. */
enum class WireType : uint8_t
{
    varint          = 0,
    fixed64         = 1,
    lengthDelimited = 2,
    fixed32         = 5
};

/** Appends an unsigned base-128 varint, least significant group first. */
void appendVarint (std::vector<uint8_t>& out, uint64_t value);

void writeTag (std::vector<uint8_t>& out, uint32_t fieldNumber, WireType wireType);

/** An int32 field; negative values are sign-extended to ten octets as protobuf's int32 is. Writes nothing for 0. */
void writeVarintField (std::vector<uint8_t>& out, uint32_t fieldNumber, int32_t value);

/** A length-delimited text field; writes nothing for an empty text. */
void writeStringField (std::vector<uint8_t>& out, uint32_t fieldNumber, const std::string& text);

/** Field 1 holding an already encoded message; writes nothing when it is empty. */
void writeBytesField (std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes);

} // namespace vexlo
