#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexlo::http2
{

/** An HPACK integer with a 7-bit prefix and the Huffman bit clear. */
void appendHpackLength (std::vector<uint8_t>& block, size_t length);

/** One "literal header field without indexing, new name", neither part Huffman-coded. */
void appendLiteralHeader (std::vector<uint8_t>& block, const std::string& name, const std::string& value);

/** The request headers of one gRPC call. Nothing is indexed, so the peer's dynamic table is never used. */
std::vector<uint8_t> buildHeaderBlock (const std::string& path, const std::string& authority);

} // namespace vexlo::http2
