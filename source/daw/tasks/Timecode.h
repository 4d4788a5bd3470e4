#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** The timecode text that a seek answers with, at a fixed 24 frames per second. Each field is
    truncated toward zero on its own (so a negative time prints with minus signs), the frames
    are rounded, and carries ripple upwards; hours are not wrapped. At most 15 characters.
*/
juce::String seekTimecode (double seconds);

/** The time in seconds of a "hh:mm:ss:ff" text at 24 frames per second. Reading stops at the
    first character that does not fit; the fields not read count as 0, and an empty text is 0.
*/
double timecodeSeconds (const juce::String& timecode);

} // namespace vexlo
