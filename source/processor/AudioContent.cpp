#include "processor/AudioContent.h"

#include <cstring>
#include <optional>

namespace vexlo
{

namespace
{
    // Signatures and the first MPEG frames are looked for in this much of the file (after any
    // ID3v2 tags, which can hold large pictures).
    constexpr int headBytes = 65536;

    // Random bytes pass one MPEG frame header check about once in 7000 positions, a run of
    // four frames of one stream whose lengths chain practically never.
    constexpr int mpegFramesInARun = 4;

    constexpr int maxId3Tags = 16;
    constexpr int maxMpegFrameBytes = 2881; // layer II at 384 kbit/s and 8 kHz, padded
    constexpr size_t id3v1TagBytes = 128;

    juce::MemoryBlock readAt (juce::InputStream& in, juce::int64 position, int numBytes)
    {
        juce::MemoryBlock block;

        if (in.setPosition (position))
            in.readIntoMemoryBlock (block, numBytes);

        return block;
    }

    bool hasAt (const juce::MemoryBlock& block, size_t offset, const void* signature, size_t length)
    {
        return block.getSize() >= offset + length && std::memcmp (block.begin() + offset, signature, length) == 0;
    }

    bool hasAt (const juce::MemoryBlock& block, size_t offset, const char* text)
    {
        return hasAt (block, offset, text, std::strlen (text));
    }

    /** The whole size of an ID3v2 tag at the start of the block (header, body, footer), or 0. */
    juce::int64 getId3v2TagSize (const juce::MemoryBlock& block)
    {
        if (block.getSize() < 10 || ! hasAt (block, 0, "ID3"))
            return 0;

        const auto* b = reinterpret_cast<const juce::uint8*> (block.getData());

        if (b[3] == 0xff || b[4] == 0xff || ((b[6] | b[7] | b[8] | b[9]) & 0x80) != 0)
            return 0;

        const auto bodySize = ((juce::int64) b[6] << 21) | ((juce::int64) b[7] << 14) | ((juce::int64) b[8] << 7) | b[9];
        const auto hasFooter = (b[5] & 0x10) != 0;
        return 10 + bodySize + (hasFooter ? 10 : 0);
    }

    struct MpegFrame
    {
        int version, layer, sampleRateIndex, length;

        bool isOfSameStream (const MpegFrame& other) const noexcept
        {
            return version == other.version && layer == other.layer && sampleRateIndex == other.sampleRateIndex;
        }
    };

    /** The MPEG audio frame whose header starts at `b` (4 bytes), if it is a valid one. */
    std::optional<MpegFrame> readMpegFrameHeader (const juce::uint8* b)
    {
        if (b[0] != 0xff || (b[1] & 0xe0) != 0xe0)
            return {};

        const auto version = (b[1] >> 3) & 3; // 0: MPEG 2.5, 1: reserved, 2: MPEG 2, 3: MPEG 1
        const auto layerBits = (b[1] >> 1) & 3; // 0: reserved, 1: layer III, 2: layer II, 3: layer I
        const auto bitrateIndex = b[2] >> 4;    // 0: free format, 15: invalid
        const auto sampleRateIndex = (b[2] >> 2) & 3;
        const auto padding = (b[2] >> 1) & 1;
        const auto emphasis = b[3] & 3;

        if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || sampleRateIndex == 3 || emphasis == 2)
            return {};

        static constexpr short kbps[2][3][15] = {
            { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },  // MPEG 1, layer I
              { 0, 32, 48, 56,  64,  80,  96, 112, 128, 160, 192, 224, 256, 320, 384 },  // layer II
              { 0, 32, 40, 48,  56,  64,  80,  96, 112, 128, 160, 192, 224, 256, 320 } }, // layer III
            { { 0, 32, 48, 56,  64,  80,  96, 112, 128, 144, 160, 176, 192, 224, 256 },  // MPEG 2 and 2.5, layer I
              { 0,  8, 16, 24,  32,  40,  48,  56,  64,  80,  96, 112, 128, 144, 160 },  // layers II and III
              { 0,  8, 16, 24,  32,  40,  48,  56,  64,  80,  96, 112, 128, 144, 160 } }
        };
        static constexpr int mpeg1SampleRates[3] = { 44100, 48000, 32000 };

        const auto layer = 4 - layerBits;
        const auto isMpeg1 = version == 3;
        const auto bitrate = kbps[isMpeg1 ? 0 : 1][layer - 1][bitrateIndex] * 1000;
        const auto sampleRate = mpeg1SampleRates[sampleRateIndex] >> (isMpeg1 ? 0 : (version == 2 ? 1 : 2));

        // Layer I frames hold 384 samples in 4-byte slots; layer II 1152; layer III 1152 in
        // MPEG 1 and 576 in MPEG 2 and 2.5.
        const auto length = layer == 1 ? (12 * bitrate / sampleRate + padding) * 4
                          : (layer == 3 && ! isMpeg1) ? 72 * bitrate / sampleRate + padding
                                                      : 144 * bitrate / sampleRate + padding;

        return MpegFrame { version, layer, sampleRateIndex, length };
    }

    /** True when a run of MPEG audio frames of one stream starts at `start` in the block. */
    bool hasMpegFramesAt (const juce::MemoryBlock& block, size_t start, bool blockEndsTheFile, int framesInARun)
    {
        const auto* bytes = reinterpret_cast<const juce::uint8*> (block.getData());
        const auto size = block.getSize();
        std::optional<MpegFrame> first;
        auto frames = 0;

        for (auto position = start;;)
        {
            // A file shorter than a run: its frames (and perhaps an ID3v1 tag) must fill it exactly.
            if (blockEndsTheFile && frames > 1
                && (position == size || (position + id3v1TagBytes == size && hasAt (block, position, "TAG"))))
                return true;

            if (position + 4 > size)
                return false;

            const auto frame = readMpegFrameHeader (bytes + position);

            if (! frame.has_value() || (first.has_value() && ! frame->isOfSameStream (*first)))
                return false;

            if (! first.has_value())
                first = frame;

            if (++frames == framesInARun)
                return true;

            position += (size_t) frame->length;
        }
    }

    bool hasMpegAudio (const juce::MemoryBlock& block, bool blockEndsTheFile, int framesInARun = mpegFramesInARun)
    {
        const auto* bytes = reinterpret_cast<const juce::uint8*> (block.getData());

        // Encoders start the first frame right after the tags; some files have padding or other
        // bytes before it, which MPEG decoders skip too.
        for (size_t start = 0; start + 4 <= block.getSize(); ++start)
            if (bytes[start] == 0xff && hasMpegFramesAt (block, start, blockEndsTheFile, framesInARun))
                return true;

        return false;
    }
}

namespace
{
    /** Moves past the ID3v2 tags at the start; `head` then holds `numBytes` from there on. */
    juce::int64 skipId3v2Tags (juce::InputStream& content, juce::MemoryBlock& head, int numBytes)
    {
        juce::int64 position = 0;

        for (int tags = 0; tags < maxId3Tags; ++tags)
        {
            const auto tagSize = getId3v2TagSize (head);

            if (tagSize == 0)
                break;

            position += tagSize;
            head = readAt (content, position, numBytes);
        }

        return position;
    }
}

juce::String AudioContent::findFormatExtension (juce::InputStream& content)
{
    static constexpr juce::uint8 asfHeader[] = { 0x30, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11,
                                                 0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c };
    const auto totalBytes = content.getTotalLength();
    auto head = readAt (content, 0, headBytes);

    if ((hasAt (head, 0, "RIFF") || hasAt (head, 0, "RF64")) && hasAt (head, 8, "WAVE"))
        return ".wav";

    if (hasAt (head, 0, "FORM") && (hasAt (head, 8, "AIFF") || hasAt (head, 8, "AIFC")))
        return ".aiff";

    if (hasAt (head, 0, "OggS"))
        return ".ogg";

    if (hasAt (head, 0, asfHeader, sizeof (asfHeader)))
        return ".wma";

    const auto position = skipId3v2Tags (content, head, headBytes);

    if (hasAt (head, 0, "fLaC"))
        return ".flac";

    const auto headEndsTheFile = totalBytes >= 0 && position + (juce::int64) head.getSize() == totalBytes;

    if (hasMpegAudio (head, headEndsTheFile))
        return ".mp3";

    return {};
}

bool AudioContent::startsWithMpegFrameRun (juce::InputStream& content, int framesInARun)
{
    // Room for the longest run asked for after a start anywhere in the usual head.
    const auto numBytes = headBytes + framesInARun * maxMpegFrameBytes;
    const auto totalBytes = content.getTotalLength();
    auto head = readAt (content, 0, numBytes);
    const auto position = skipId3v2Tags (content, head, numBytes);
    const auto headEndsTheFile = totalBytes >= 0 && position + (juce::int64) head.getSize() == totalBytes;

    return hasMpegAudio (head, headEndsTheFile, framesInARun);
}

} // namespace vexlo
