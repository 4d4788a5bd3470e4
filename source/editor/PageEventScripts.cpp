/*
 * Builds the JavaScript text of each page event as a guarded call, so a page that lacks the
 * function runs nothing and raises no error.
 */
#include "editor/PageEventScripts.h"

namespace vexlo::pageEvents
{

namespace
{
    // Always four decimals: 1.5 gives "1.5000".
    juce::String number (double value)       { return juce::String (value, 4); }
    // Written as the JavaScript literals true and false.
    juce::String flag (bool value)           { return value ? "true" : "false"; }

    // audioState (2) gives "if(window.__vexloAudioState)window.__vexloAudioState(2)".
    juce::String call (const char* function, const juce::String& arguments)
    {
        return juce::String ("if(window.") + function + ")window." + function + "(" + arguments + ")";
    }
}

juce::String transport (double position, bool isPlaying, bool isLooping, double loopStart, double loopEnd, int32_t mode)
{
    // The arguments go in the order position, playing, looping, loop start, loop end, mode.
    return call ("__vexloTransport", number (position) + "," + flag (isPlaying) + "," + flag (isLooping) + ","
                                         + number (loopStart) + "," + number (loopEnd) + "," + juce::String (mode));
}

juce::String audioState (int32_t state)
{
    return call ("__vexloAudioState", juce::String (state));
}

juce::String trackDuration (double seconds)
{
    return call ("__vexloTrackDuration", number (seconds));
}

juce::String uploadProgress (juce::int64 uploadedBytes, juce::int64 totalBytes)
{
    return call ("__vexloUploadProgress", juce::String (uploadedBytes) + "," + juce::String (totalBytes));
}

juce::String tempo (double bpm, int32_t numerator, int32_t denominator)
{
    return call ("__vexloTempo", number (bpm) + "," + juce::String (numerator) + "," + juce::String (denominator));
}

} // namespace vexlo::pageEvents
