/*
 * Turns octets a server sent into valid UTF-8 text. toValidText() walks the input with
 * sequenceLength(), copying each well-formed sequence whole and putting one replacement character
 * in place of each octet that starts none. decodeGrpcMessage() first undoes percent-encoding, then
 * passes the result through toValidText().
 */
#include "daw/http2/ServerText.h"

#include <cstdint>

namespace vexlo::http2
{

static const std::string replacementCharacter = "\xef\xbf\xbd";

// The length of the well-formed UTF-8 sequence at text[i] (Unicode, table 3-7), or 0.
static size_t sequenceLength (const std::string& text, size_t i)
{
    // Positions past the end read as 0, which no lead or tail range accepts, so a sequence cut off
    // by the end of the text is rejected instead of read out of range.
    const auto at = [&] (size_t k) { return i + k < text.size() ? static_cast<uint8_t> (text[i + k]) : uint8_t (0); };
    const auto isTail = [&] (size_t k, uint8_t low = 0x80, uint8_t high = 0xbf) { return at (k) >= low && at (k) <= high; };

    const auto lead = at (0);

    if (lead >= 0x01 && lead <= 0x7f)  return 1;
    if (lead >= 0xc2 && lead <= 0xdf)  return isTail (1) ? 1 + 1 : 0;
    // The narrowed second-octet ranges after E0, ED, F0 and F4 reject overlong forms, surrogates
    // and code points above U+10FFFF.
    if (lead == 0xe0)                  return isTail (1, 0xa0) && isTail (2) ? 3 : 0;
    if (lead == 0xed)                  return isTail (1, 0x80, 0x9f) && isTail (2) ? 3 : 0;   // no surrogates
    if (lead >= 0xe1 && lead <= 0xef)  return isTail (1) && isTail (2) ? 3 : 0;
    if (lead == 0xf0)                  return isTail (1, 0x90) && isTail (2) && isTail (3) ? 4 : 0;
    if (lead >= 0xf1 && lead <= 0xf3)  return isTail (1) && isTail (2) && isTail (3) ? 4 : 0;
    if (lead == 0xf4)                  return isTail (1, 0x80, 0x8f) && isTail (2) && isTail (3) ? 4 : 0;

    return 0;   // NUL, a stray continuation octet, or a lead that no valid sequence has
}

std::string toValidText (const std::string& octets)
{
    std::string text;
    text.reserve (octets.size());

    for (size_t i = 0; i < octets.size();)
    {
        if (const auto length = sequenceLength (octets, i); length > 0)
        {
            text.append (octets, i, length);
            i += length;
        }
        else
        {
            text += replacementCharacter;
            // Only one octet is skipped, so the octets after a bad lead are tried again as leads
            // of their own; e.g. E2 41 gives one replacement character, then A.
            ++i;
        }
    }

    return text;
}

std::string decodeGrpcMessage (const std::string& value)
{
    const auto hex = [] (char c) -> int
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };

    // "%" and two hex digits stand for one octet; a "%" without them stands for itself.
    std::string octets;
    octets.reserve (value.size());

    for (size_t i = 0; i < value.size(); ++i)
    {
        // The check i + 2 < size keeps both digits inside the value; e.g. "%41" gives A, while
        // "%4" at the end stays as two literal characters.
        if (value[i] == '%' && i + 2 < value.size() && hex (value[i + 1]) >= 0 && hex (value[i + 2]) >= 0)
        {
            octets.push_back (static_cast<char> (hex (value[i + 1]) * 16 + hex (value[i + 2])));
            i += 2;
        }
        else
        {
            octets.push_back (value[i]);
        }
    }

    return toValidText (octets);
}

} // namespace vexlo::http2
