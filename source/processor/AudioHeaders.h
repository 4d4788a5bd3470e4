#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** Checks of WAV and AIFF headers made before any reader is given the file: nothing a decoder
    allocates or loops over may be sized by a field that was not checked against sane bounds and
    against the file's own size.
*/
namespace AudioHeaders
{
    /** The most channels a track may have: far more than any real track, and few enough that a
        frame is never wider than the readers' step.
    */
    constexpr int maxChannels = 64;

    /** What a checked header announces. */
    struct PcmLayout
    {
        int numChannels = 0;
        int bitsPerSample = 0;
        bool isFloat = false;
        juce::int64 dataStart = 0;  // the first byte of the sample data
        juce::int64 dataBytes = 0;  // sample data the file really holds

        juce::int64 bytesPerFrame() const noexcept  { return (juce::int64) numChannels * bitsPerSample / 8; }
        juce::int64 framesPresent() const noexcept  { return bytesPerFrame() > 0 ? dataBytes / bytesPerFrame() : 0; }
    };

    /** Checks the header of a WAV (RIFF, RF64) or AIFF (AIFF, AIFC) file: one format chunk with
        1 to maxChannels channels of 8, 16, 24 or 32-bit integer PCM or 32-bit floats, sample
        data, every other chunk (and every chunk before the data) inside the file, and at most a
        few thousand chunks. The sample data may be cut short or announced as endless (a file
        written while recording): `dataBytes` is what is there. Empty when the header passes,
        otherwise why not.
    */
    juce::String checkPcmHeader (juce::InputStream& content, bool isAiff, PcmLayout& layout);
}

} // namespace vexlo
