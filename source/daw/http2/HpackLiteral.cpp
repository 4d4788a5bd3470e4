/*
 * Encodes request header blocks using only literal fields without indexing and plain strings, so a
 * block depends on no table state. buildHeaderBlock lays out the pseudo-headers first, as HTTP/2
 * requires.
 */
#include "daw/http2/HpackLiteral.h"

namespace vexlo::http2
{

void appendHpackLength (std::vector<uint8_t>& block, size_t length)
{
    constexpr size_t prefixMax = 0x7f;

    // For example, 300 does not fit, so it becomes 0x7f, then 173 in 7-bit groups, lowest first:
    // 0xad (45 with the continuation bit), then 0x01.
    if (length < prefixMax)
    {
        block.push_back (static_cast<uint8_t> (length));
        return;
    }

    block.push_back (static_cast<uint8_t> (prefixMax));

    for (length -= prefixMax; length >= 0x80; length >>= 7)
        block.push_back (static_cast<uint8_t> ((length & 0x7f) | 0x80));

    block.push_back (static_cast<uint8_t> (length));
}

void appendLiteralHeader (std::vector<uint8_t>& block, const std::string& name, const std::string& value)
{
    // 0x00 is a literal without indexing whose name index 0 means the name follows as a string.
    block.push_back (0x00);
    appendHpackLength (block, name.size());
    block.insert (block.end(), name.begin(), name.end());
    appendHpackLength (block, value.size());
    block.insert (block.end(), value.begin(), value.end());
}

std::vector<uint8_t> buildHeaderBlock (const std::string& path, const std::string& authority)
{
    std::vector<uint8_t> block;
    appendLiteralHeader (block, ":method", "POST");
    appendLiteralHeader (block, ":scheme", "http");
    appendLiteralHeader (block, ":path", path);
    appendLiteralHeader (block, ":authority", authority);
    appendLiteralHeader (block, "content-type", "application/grpc");
    appendLiteralHeader (block, "te", "trailers");
    return block;
}

} // namespace vexlo::http2
