#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace vexlo
{

/** Waits for a file that is still being written to stop growing: a reading every 250 ms, done
    after three equal positive readings in a row, and in any case after ten readings. Ends early,
    within 50 ms, once shouldStop (when given) answers true.
*/
void waitForStableSize (const juce::File& file, const std::function<bool()>& shouldStop = {});

/** The length of an audio file in seconds, read by the first of JUCE's basic formats that
    opens it; 0 when none does or the file holds no samples.
*/
double audioDurationSeconds (const juce::File& file);

} // namespace vexlo
