/*
 * Writes and validates the 32-byte canonical track header and opens a reader that streams its
 * interleaved floats. createReader reads the header and has readHeader check every field against
 * the file's length. Only then does it hand the stream to CanonicalTrackReader, which takes all
 * its sizes from that checked Format. The reader seeks afresh for each read and copies at most
 * 4096 frames at a time through one buffer sized in its constructor.
 */
#include "processor/CanonicalTrack.h"

#include <cstring>
#include <vector>

namespace vexlo
{

namespace
{
    constexpr char magic[8] = { 'V', 'e', 'x', 'l', 'o', 'P', 'C', 'M' };
    constexpr int bytesPerSample = 4;

    // Interleaved frames taken from the file per read: a small fixed buffer, whatever a read asks for.
    constexpr int framesPerChunk = 4096;

    // Copied through memcpy so the header needs no alignment, then swapped to host order only on
    // big-endian machines.
    uint32_t readLE32 (const char* p)
    {
        uint32_t v;
        std::memcpy (&v, p, 4);
        return juce::ByteOrder::swapIfBigEndian (v);
    }

    uint64_t readLE64 (const char* p)
    {
        uint64_t v;
        std::memcpy (&v, p, 8);
        return juce::ByteOrder::swapIfBigEndian (v);
    }

    void writeLE32 (char* p, uint32_t v)
    {
        v = juce::ByteOrder::swapIfBigEndian (v);
        std::memcpy (p, &v, 4);
    }

    void writeLE64 (char* p, uint64_t v)
    {
        v = juce::ByteOrder::swapIfBigEndian (v);
        std::memcpy (p, &v, 8);
    }

    class CanonicalTrackReader final : public juce::AudioFormatReader
    {
    public:
        // The base reader takes ownership of the released stream. The buffer holds one chunk of
        // frames: 8192 floats for stereo.
        CanonicalTrackReader (std::unique_ptr<juce::FileInputStream> stream, const CanonicalTrack::Format& format)
            : juce::AudioFormatReader (stream.release(), "Vexlo decoded track")
        {
            sampleRate = (double) format.sampleRate;
            numChannels = format.numChannels;
            lengthInSamples = (juce::int64) format.numFrames;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            interleaved.resize ((size_t) framesPerChunk * numChannels);
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            // Ask for nothing past the end: what lies beyond is silence.
            clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                               startSampleInFile, numSamples, lengthInSamples);

            const auto channels = (int) numChannels;
            const auto frameBytes = channels * bytesPerSample;

            while (numSamples > 0)
            {
                const auto frames = juce::jmin (numSamples, framesPerChunk);
                auto got = 0;

                // Each pass seeks afresh, so a read may start anywhere: frame 10 of a stereo file
                // starts at byte 32 + 10 * 8 = 112.
                if (input->setPosition (CanonicalTrack::headerBytes + startSampleInFile * frameBytes))
                    got = juce::jmax (0, input->read (interleaved.data(), frames * frameBytes)) / frameBytes;

                for (int channel = 0; channel < numDestChannels; ++channel)
                {
                    auto* dest = destChannels[channel];

                    if (dest == nullptr)
                        continue;

                    auto* out = reinterpret_cast<float*> (dest) + startOffsetInDestBuffer;
                    // An output channel beyond the file's reuses the file's last channel, so a
                    // mono track fills both sides of a stereo buffer with the same samples.
                    const auto source = juce::jmin (channel, channels - 1);

                    for (int i = 0; i < got; ++i)
                        out[i] = juce::ByteOrder::swapIfBigEndian (interleaved[(size_t) (i * channels + source)]);

                    // The file was cut after it was checked: the rest is silence.
                    std::fill (out + got, out + frames, 0.0f);
                }

                // Positions advance by the frames asked for, not the frames read, so a short read
                // leaves silence in place and the loop still ends.
                startOffsetInDestBuffer += frames;
                startSampleInFile += frames;
                numSamples -= frames;
            }

            return true;
        }

    private:
        std::vector<float> interleaved;
    };
}

void CanonicalTrack::writeHeader (char (&header)[headerBytes], const Format& format)
{
    // Zeroed first, so the padding and the field at offset 20, which readHeader requires to be 0,
    // are always written as zero.
    std::memset (header, 0, sizeof (header));
    std::memcpy (header, magic, sizeof (magic));
    writeLE32 (header + 8, version);
    writeLE32 (header + 12, format.numChannels);
    writeLE32 (header + 16, format.sampleRate);
    writeLE64 (header + 24, format.numFrames);
}

bool CanonicalTrack::readHeader (const char (&header)[headerBytes], int64_t fileSize, Format& format)
{
    if (std::memcmp (header, magic, sizeof (magic)) != 0 || readLE32 (header + 8) != version || readLE32 (header + 20) != 0)
        return false;

    Format found { readLE32 (header + 12), readLE32 (header + 16), readLE64 (header + 24) };

    // A fileSize below 32 is refused here, before the subtraction below, whose cast to unsigned
    // would otherwise wrap.
    if (found.numChannels < 1 || found.numChannels > maxChannels
        || found.sampleRate < minSampleRate || found.sampleRate > maxSampleRate
        || found.numFrames < 1 || fileSize < headerBytes)
        return false;

    // Compared by division, so that no announced count can overflow the check.
    const auto dataBytes = (uint64_t) (fileSize - headerBytes);
    const auto frameBytes = (uint64_t) found.numChannels * bytesPerSample;

    // Example: 2 channels give 8-byte frames, so 832 data bytes hold exactly 104 frames, while 836
    // leave a remainder of 4 and are refused.
    if (dataBytes % frameBytes != 0 || dataBytes / frameBytes != found.numFrames)
        return false;

    // format is written only on success, so a refused header leaves the caller's copy as it was.
    format = found;
    return true;
}

std::unique_ptr<juce::AudioFormatReader> CanonicalTrack::createReader (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (stream->failedToOpen())
        return {};

    char header[headerBytes];
    Format format;

    // A file shorter than the header fails the read and is refused before any field is looked at.
    if (stream->read (header, headerBytes) != headerBytes || ! readHeader (header, stream->getTotalLength(), format))
        return {};

    return std::make_unique<CanonicalTrackReader> (std::move (stream), format);
}

} // namespace vexlo
