/*
 * Decodes HPACK Huffman strings with a canonical code rebuilt from the code-length table.
 * CanonicalCode counts the codes of each length, gives each length its first code and lists the
 * symbols sorted by length, then value. decodeHuffman walks the input bit by bit and looks the
 * growing code up in the range of its current length. The tables are built once, on the first
 * call, and only read afterwards.
 */
#include "daw/http2/HpackHuffman.h"

#include <array>

namespace vexlo::http2
{

namespace
{
    constexpr int symbolCount = 257;   // 256 octets and the end-of-string symbol
    constexpr int endOfString = 256;
    constexpr int longestCode = 30;

    // The code length of every symbol. The code is canonical: codes of one length are
    // consecutive in symbol order, and each length starts where the shorter ones ended.
    constexpr uint8_t codeLengths[symbolCount] = {
        13, 23, 28, 28, 28, 28, 28, 28, 28, 24, 30, 28, 28, 30, 28, 28,
        28, 28, 28, 28, 28, 28, 30, 28, 28, 28, 28, 28, 28, 28, 28, 28,
         6, 10, 10, 12, 13,  6,  8, 11, 10, 10,  8, 11,  8,  6,  6,  6,
         5,  5,  5,  6,  6,  6,  6,  6,  6,  6,  7,  8, 15,  6, 12, 10,
        13,  6,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,
         7,  7,  7,  7,  7,  7,  7,  7,  8,  7,  8, 13, 19, 13, 14,  6,
        15,  5,  6,  5,  6,  5,  6,  6,  6,  5,  7,  7,  6,  6,  6,  5,
         6,  7,  6,  5,  5,  6,  7,  7,  7,  7,  7, 15, 11, 14, 13, 28,
        20, 22, 20, 20, 22, 22, 22, 23, 22, 23, 23, 23, 23, 23, 24, 23,
        24, 24, 22, 23, 24, 23, 23, 23, 23, 21, 22, 23, 22, 23, 23, 24,
        22, 21, 20, 22, 22, 23, 23, 21, 23, 22, 22, 24, 21, 22, 23, 23,
        21, 21, 22, 21, 23, 22, 23, 23, 20, 22, 22, 22, 23, 22, 22, 23,
        26, 26, 20, 19, 22, 23, 22, 25, 26, 26, 26, 27, 27, 26, 24, 25,
        19, 21, 26, 27, 27, 26, 27, 24, 21, 21, 26, 26, 28, 27, 27, 27,
        20, 24, 20, 21, 22, 21, 21, 23, 22, 22, 25, 25, 24, 24, 26, 23,
        26, 27, 26, 26, 27, 27, 27, 27, 27, 28, 27, 27, 27, 27, 27, 26,
        30
    };

    /** For each code length: the first code, how many codes it has, and where its symbols
        start in the symbols sorted by (length, value).
    */
    struct CanonicalCode
    {
        // These arrays are indexed by code length; the decoder reads slots 1 to longestCode.
        std::array<uint32_t, longestCode + 1> firstCode {};
        std::array<uint32_t, longestCode + 1> count {};
        std::array<uint32_t, longestCode + 1> firstIndex {};
        std::array<uint16_t, symbolCount> sortedSymbols {};

        CanonicalCode()
        {
            for (const auto length : codeLengths)
                ++count[length];

            uint32_t code = 0, index = 0;

            for (int length = 1; length <= longestCode; ++length)
            {
                // Each length starts at the previous length's first code plus its count, doubled.
                // As a toy case, three 2-bit codes 00, 01 and 10 make the 3-bit codes start at (0
                // + 3) << 1 = 6, binary 110.
                code = (code + (length > 1 ? count[static_cast<size_t> (length - 1)] : 0)) << (length > 1 ? 1 : 0);
                firstCode[static_cast<size_t> (length)] = code;
                firstIndex[static_cast<size_t> (length)] = index;

                // Scanning every symbol for each length keeps symbols of equal length in value
                // order, matching their consecutive codes.
                for (int symbol = 0; symbol < symbolCount; ++symbol)
                    if (codeLengths[symbol] == length)
                        sortedSymbols[index++] = static_cast<uint16_t> (symbol);
            }
        }
    };

    const CanonicalCode& canonicalCode()
    {
        // A function-local static is initialized once, and thread-safely since C++11.
        static const CanonicalCode code;
        return code;
    }
}

std::optional<std::string> decodeHuffman (const uint8_t* octets, size_t length)
{
    const auto& table = canonicalCode();

    std::string out;
    out.reserve (length * 8 / 5);

    uint32_t code = 0;
    int bits = 0;
    // Tracks whether the bits since the last symbol are all ones, the only padding allowed.
    bool allOnes = true;

    for (size_t i = 0; i < length; ++i)
    {
        for (int bit = 7; bit >= 0; --bit)
        {
            const auto value = static_cast<uint32_t> ((octets[i] >> bit) & 1);
            code = (code << 1) | value;
            allOnes = allOnes && value == 1;
            ++bits;

            // No code is longer than 30 bits, so a longer run of bits cannot be a symbol.
            if (bits > longestCode)
                return std::nullopt;

            const auto offset = code - table.firstCode[static_cast<size_t> (bits)];

            // The code is a symbol when it lies in [firstCode, firstCode + count) of its current
            // length; offset then picks the symbol among that length's sorted symbols.
            if (code >= table.firstCode[static_cast<size_t> (bits)] && offset < table.count[static_cast<size_t> (bits)])
            {
                const auto symbol = table.sortedSymbols[table.firstIndex[static_cast<size_t> (bits)] + offset];

                // The end-of-string symbol may only appear as padding, never as decoded output.
                if (symbol == endOfString)
                    return std::nullopt;

                out.push_back (static_cast<char> (symbol));
                code = 0;
                bits = 0;
                allOnes = true;
            }
        }
    }

    // What is left must be a prefix of the end-of-string code: fewer than 8 bits, all ones.
    if (bits > 7 || ! allOnes)
        return std::nullopt;

    return out;
}

} // namespace vexlo::http2
