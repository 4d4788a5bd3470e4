/*
 * Builds protocol-buffers encodings by appending to the caller's vector. Each field writer emits a
 * tag varint and then its value, and writes nothing for a zero or empty value, so default values
 * never appear in the output.
 */
#include "daw/ptsl/ProtoWriter.h"

namespace vexlo
{

void appendVarint (std::vector<uint8_t>& out, uint64_t value)
{
    while (value >= 0x80)
    {
        // Example: 300 is written as AC 02, first the low seven bits 0x2C with the continuation
        // bit set, then 2.
        out.push_back (static_cast<uint8_t> ((value & 0x7f) | 0x80));
        value >>= 7;
    }

    out.push_back (static_cast<uint8_t> (value));
}

void writeTag (std::vector<uint8_t>& out, uint32_t fieldNumber, WireType wireType)
{
    appendVarint (out, (static_cast<uint64_t> (fieldNumber) << 3) | static_cast<uint64_t> (wireType));
}

void writeVarintField (std::vector<uint8_t>& out, uint32_t fieldNumber, int32_t value)
{
    if (value == 0)
        return;

    writeTag (out, fieldNumber, WireType::varint);
    // Widening to int64_t before the unsigned cast sign-extends, so -1 becomes ten varint octets.
    appendVarint (out, static_cast<uint64_t> (static_cast<int64_t> (value)));
}

static void writeLengthDelimited (std::vector<uint8_t>& out, uint32_t fieldNumber, const uint8_t* data, size_t size)
{
    writeTag (out, fieldNumber, WireType::lengthDelimited);
    appendVarint (out, static_cast<uint64_t> (size));
    out.insert (out.end(), data, data + size);
}

void writeStringField (std::vector<uint8_t>& out, uint32_t fieldNumber, const std::string& text)
{
    if (! text.empty())
        writeLengthDelimited (out, fieldNumber, reinterpret_cast<const uint8_t*> (text.data()), text.size());
}

void writeBytesField (std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes)
{
    if (! bytes.empty())
        writeLengthDelimited (out, 1, bytes.data(), bytes.size());
}

} // namespace vexlo
