#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** The scripts the timer runs in the page, one per event. Each calls its window function only
    if the page defines it; doubles are written with exactly four decimals, with no spaces.
*/
namespace pageEvents
{
    juce::String transport (double position, bool isPlaying, bool isLooping, double loopStart, double loopEnd, int32_t mode);
    juce::String audioState (int32_t state);
    juce::String trackDuration (double seconds);
    juce::String uploadProgress (juce::int64 uploadedBytes, juce::int64 totalBytes);
    juce::String tempo (double bpm, int32_t numerator, int32_t denominator);
}

} // namespace vexlo
