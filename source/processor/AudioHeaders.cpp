/*
 * Validates WAV and AIFF headers by walking their chunks and filling a PcmLayout from the format
 * and sample-data chunks. checkPcmHeader reads the 12-byte file header and picks the AIFF or WAV
 * path. Each path hands walkChunks a visitor that parses only the chunks it cares about, while
 * walkChunks keeps every chunk inside the file. Both paths need one format chunk and sample data,
 * in either order, and end with the shared channel and width checks in checkLayout.
 */
#include "processor/AudioHeaders.h"

#include <cstring>
#include <functional>

namespace vexlo
{

namespace
{
    // Caps the work that a file made of many tiny chunks can cause, whatever its size.
    constexpr int maxChunks = 4096;

    bool isSupportedWidth (int bits, bool isFloat)
    {
        return isFloat ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    }

    juce::String checkLayout (const AudioHeaders::PcmLayout& layout)
    {
        // numChannels comes from a 16-bit field, so both 0 and anything above 64 can arrive and
        // are refused here.
        if (layout.numChannels < 1 || layout.numChannels > AudioHeaders::maxChannels)
            return "unsupported channel count " + juce::String (layout.numChannels);

        if (! isSupportedWidth (layout.bitsPerSample, layout.isFloat))
            return "unsupported sample width " + juce::String (layout.bitsPerSample);

        return {};
    }

    using ChunkVisitor = std::function<juce::String (const char* name, juce::int64 size, juce::int64 bodyStart)>;

    /** Calls `visit` for each chunk after the 12-byte file header, with the stream at the chunk's
        body, until the file ends or `visit` names a problem. Only the sample data chunk may run
        past the file's end (a file cut short, or written while recording): it is the last one.
    */
    juce::String walkChunks (juce::InputStream& in, juce::int64 fileSize, const char* dataName, bool bigEndian,
                             const ChunkVisitor& visit)
    {
        in.setPosition (12);

        // Each chunk needs its 8 header bytes inside the file; a trailing fragment shorter than
        // that ends the walk without a problem being reported.
        for (int chunk = 0; chunk < maxChunks && in.getPosition() + 8 <= fileSize; ++chunk)
        {
            char name[4];
            in.read (name, 4);
            // The 32-bit size is read unsigned, so a size above 2^31 stays a large positive count
            // instead of turning negative and pointing backwards.
            const auto size = (juce::int64) (juce::uint32) (bigEndian ? in.readIntBigEndian() : in.readInt());
            const auto bodyStart = in.getPosition();
            const auto endsInside = bodyStart + size <= fileSize;

            // Only the chunk named dataName may overrun the end, and its visitor clamps what it
            // records to the bytes really present.
            if (! endsInside && std::memcmp (name, dataName, 4) != 0)
                return "a chunk runs past the end of the file";

            if (const auto problem = visit (name, size, bodyStart); problem.isNotEmpty())
                return problem;

            // Bodies are padded to an even length, so a 5-byte body starting at 20 puts the next
            // chunk at 26. An overrunning data chunk, or a failed seek, ends the walk, so that
            // chunk is the last one visited.
            if (! endsInside || ! in.setPosition (bodyStart + size + (size & 1)))
                break;
        }

        return {};
    }

    juce::String checkWav (juce::InputStream& in, juce::int64 fileSize, AudioHeaders::PcmLayout& layout)
    {
        bool hasFormat = false, hasData = false;

        const auto problem = walkChunks (in, fileSize, "data", false, [&] (const char* name, juce::int64 size, juce::int64 bodyStart) -> juce::String
        {
            if (std::memcmp (name, "data", 4) == 0)
            {
                // The data may run to the file's end (cut short, or written while recording).
                layout.dataStart = bodyStart;
                // Example: a size of 1000 at bodyStart 44 in a 500-byte file records 456 bytes.
                layout.dataBytes = juce::jmin (size, fileSize - bodyStart);

                // RF64 and streamed files give their real size elsewhere or not at all.
                if (size == 0xffffffff || size == 0)
                    layout.dataBytes = fileSize - bodyStart;

                hasData = true;
            }

            if (std::memcmp (name, "fmt ", 4) == 0)
            {
                // A second format chunk is refused, so its fields cannot overwrite those already
                // taken.
                if (size < 16 || hasFormat)
                    return "bad format chunk";

                hasFormat = true;
                // The stream is at the body: format tag, channel count, then 10 skipped bytes of
                // sample rate, byte rate and block align, then bits per sample.
                auto formatTag = (int) (juce::uint16) in.readShort();
                layout.numChannels = (juce::uint16) in.readShort();
                in.skipNextBytes (10);
                layout.bitsPerSample = (juce::uint16) in.readShort();

                if (formatTag == 0xfffe)
                {
                    if (size < 40)
                        return "bad extensible format chunk";

                    // Skips the extension size, valid bits and channel mask to reach the
                    // sub-format GUID.
                    in.skipNextBytes (8);
                    formatTag = (int) (juce::uint16) in.readShort(); // the sub-format GUID's first two bytes
                }

                // Tag 1 is integer PCM and 3 is IEEE float; every other tag, compressed ones
                // included, is refused.
                if (formatTag != 1 && formatTag != 3)
                    return "unsupported WAV format " + juce::String (formatTag);

                layout.isFloat = formatTag == 3;
            }

            return {};
        });

        if (problem.isNotEmpty())
            return problem;

        if (! hasFormat || ! hasData)
            return "no format or no data chunk";

        return checkLayout (layout);
    }

    juce::String checkAiff (juce::InputStream& in, juce::int64 fileSize, bool isAifc, AudioHeaders::PcmLayout& layout)
    {
        bool hasCommon = false, hasData = false;

        const auto problem = walkChunks (in, fileSize, "SSND", true, [&] (const char* name, juce::int64 size, juce::int64 bodyStart) -> juce::String
        {
            if (std::memcmp (name, "SSND", 4) == 0)
            {
                // The body opens with a 4-byte offset and a 4-byte block size, hence at least 8
                // bytes.
                if (size < 8)
                    return "bad sound data chunk";

                const auto offset = (juce::int64) (juce::uint32) in.readIntBigEndian();
                layout.dataStart = bodyStart + 8 + offset;
                // The data runs from the offset to the chunk's end or the file's end, whichever
                // comes first, and never below zero. With the body at 100, a size of 1008 and an
                // offset of 0 in a 600-byte file, dataStart is 108 and there are 492 bytes.
                layout.dataBytes = juce::jmax ((juce::int64) 0, juce::jmin (bodyStart + size, fileSize) - layout.dataStart);
                hasData = true;
            }

            if (std::memcmp (name, "COMM", 4) == 0)
            {
                if (size < 18 || hasCommon || (isAifc && size < 22))
                    return "bad common chunk";

                hasCommon = true;
                // COMM holds the channels, a skipped 4-byte frame count, the sample size and a
                // 10-byte sample rate; AIFC adds a 4-byte compression type, hence 22 bytes.
                layout.numChannels = (juce::uint16) in.readShortBigEndian();
                in.skipNextBytes (4);
                layout.bitsPerSample = (juce::uint16) in.readShortBigEndian();
                in.skipNextBytes (10);

                if (isAifc)
                {
                    char type[4];
                    in.read (type, 4);
                    const juce::String compression (type, 4);

                    // fl32 marks floats; NONE, twos and sowt are read as integers, and isFloat
                    // keeps the false value from the reset in checkPcmHeader.
                    if (compression == "fl32" || compression == "FL32")
                        layout.isFloat = true;
                    else if (compression != "NONE" && compression != "twos" && compression != "sowt")
                        return "unsupported AIFF-C compression";
                }
            }

            return {};
        });

        if (problem.isNotEmpty())
            return problem;

        if (! hasCommon || ! hasData)
            return "no common or no sound data chunk";

        return checkLayout (layout);
    }
}

juce::String AudioHeaders::checkPcmHeader (juce::InputStream& content, bool isAiff, PcmLayout& layout)
{
    // Cleared first, so no field from an earlier call survives a failed or partial check.
    layout = {};
    const auto fileSize = content.getTotalLength();

    if (fileSize < 12 || ! content.setPosition (0))
        return "too short";

    char head[12];

    if (content.read (head, 12) != 12)
        return "too short";

    // Bytes 8 to 11 carry the form type; AIFC selects the longer common chunk that has a
    // compression type.
    if (isAiff)
        return checkAiff (content, fileSize, std::memcmp (head + 8, "AIFC", 4) == 0, layout);

    return checkWav (content, fileSize, layout);
}

} // namespace vexlo
