#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>

namespace vexlo
{

/** The player's own form of a decoded track, the only audio file the host process ever opens.

    A 32-byte header, then the frames as interleaved 32-bit little-endian floats:

        offset  0  "VexloPCM"
                8  uint32 version (1)
               12  uint32 channels (1 or 2: the player renders no more)
               16  uint32 sample rate in Hz (1000 to 768000)
               20  uint32 0
               24  uint64 frames (at least 1)

    A file is taken only when every field is in range and its size is exactly the header plus
    the frames it announces, so the length is the decoded track's true one and nothing read
    from the file is ever sized by anything but checked values. The track decoder writes these
    files in its own process; the player reads them with CanonicalTrack::createReader.
*/
namespace CanonicalTrack
{
    constexpr int headerBytes = 32;
    constexpr uint32_t version = 1;
    constexpr uint32_t maxChannels = 2;
    constexpr uint32_t minSampleRate = 1000;
    constexpr uint32_t maxSampleRate = 768000;

    /** The header's fields, as written or as found valid. */
    struct Format
    {
        uint32_t numChannels = 0;
        uint32_t sampleRate = 0;
        uint64_t numFrames = 0;
    };

    /** The header for a track of this format. */
    void writeHeader (char (&header)[headerBytes], const Format& format);

    /** The format a header announces, when every field is in range and the file's size is
        exactly what it announces; otherwise false.
    */
    bool readHeader (const char (&header)[headerBytes], int64_t fileSize, Format& format);

    /** A reader of a canonical file (floating-point samples), or null when the file cannot be
        opened or is not a valid canonical file.
    */
    std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File& file);
}

} // namespace vexlo
