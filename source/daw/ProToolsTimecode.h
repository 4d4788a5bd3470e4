#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** Pro Tools timecode "HH:MM:SS:FF" at a fixed 24 frames per second, rounded to the nearest
    frame; negative times give 00:00:00:00 and hours are not wrapped at 24.
*/
juce::String formatTimecode (double seconds);

} // namespace vexlo
