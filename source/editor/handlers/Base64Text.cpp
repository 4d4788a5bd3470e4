#include "editor/handlers/Base64Text.h"

namespace vexlo
{

namespace
{
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    /** Encodes the bytes and returns the end of what was written; only the last call of a
        text may pass a count that is not a multiple of three.
    */
    char* encode (const uint8_t* in, size_t numBytes, char* out) noexcept
    {
        for (; numBytes >= 3; numBytes -= 3, in += 3, out += 4)
        {
            const auto group = (uint32_t (in[0]) << 16) | (uint32_t (in[1]) << 8) | uint32_t (in[2]);
            out[0] = alphabet[(group >> 18) & 0x3f];
            out[1] = alphabet[(group >> 12) & 0x3f];
            out[2] = alphabet[(group >> 6) & 0x3f];
            out[3] = alphabet[group & 0x3f];
        }

        if (numBytes > 0)
        {
            const auto group = (uint32_t (in[0]) << 16) | (numBytes == 2 ? uint32_t (in[1]) << 8 : 0u);
            out[0] = alphabet[(group >> 18) & 0x3f];
            out[1] = alphabet[(group >> 12) & 0x3f];
            out[2] = numBytes == 2 ? alphabet[(group >> 6) & 0x3f] : '=';
            out[3] = '=';
            out += 4;
        }

        return out;
    }
}

juce::String fileToBase64Text (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    juce::FileInputStream in (file);
    const auto numBytes = in.openedOk() ? in.getTotalLength() : 0;

    if (numBytes <= 0)
        return {};

    // A fresh string is ours alone, so its buffer can be filled in place.
    juce::String text;
    text.preallocateBytes ((size_t) (4 * ((numBytes + 2) / 3)));
    auto* out = text.getCharPointer().getAddress();

    uint8_t block[3 * 16384];

    for (auto remaining = numBytes; remaining > 0;)
    {
        const auto wanted = (int) juce::jmin ((juce::int64) sizeof (block), remaining);

        if (in.read (block, wanted) != wanted)
            return {};

        out = encode (block, (size_t) wanted, out);
        remaining -= wanted;
    }

    *out = 0;
    return text;
}

} // namespace vexlo
