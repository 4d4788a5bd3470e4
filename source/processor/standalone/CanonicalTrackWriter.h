#pragma once

#include "processor/CanonicalTrack.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace vexlo
{

/** Writes a canonical track file as the decoded frames come: the header is written last, when
    the true length is known.
*/
class CanonicalTrackWriter
{
public:
    CanonicalTrackWriter (const juce::File& file, int numChannels, int sampleRate);

    bool openedOk() const  { return out != nullptr && out->openedOk(); }

    /** Appends `numFrames` frames of interleaved samples. */
    bool write (const float* interleaved, int numFrames);

    /** Appends `numFrames` frames from separate channel buffers. */
    bool write (const float* const* channels, int numFrames);

    /** Puts the header in place and flushes; false when anything failed to be written. */
    bool finish();

    juce::int64 getNumFrames() const noexcept  { return (juce::int64) format.numFrames; }

private:
    std::unique_ptr<juce::FileOutputStream> out;
    CanonicalTrack::Format format;
    juce::HeapBlock<float> scratch;
    int scratchFrames = 0;
};

} // namespace vexlo
