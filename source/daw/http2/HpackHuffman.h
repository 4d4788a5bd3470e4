#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vexlo::http2
{

/** Decodes an HPACK Huffman-coded string (the static code of RFC 7541, appendix B). Nothing
    when the octets are not a valid coding: the end-of-string symbol inside, or padding that is
    longer than 7 bits or not all ones.
*/
std::optional<std::string> decodeHuffman (const uint8_t* octets, size_t length);

} // namespace vexlo::http2
