#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** The plug-in's folder in the user's temporary folder; the track cache, recordings, default
    exports and the browser's user data live in it.
*/
inline juce::File getTemporaryFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Vexlo");
}

} // namespace vexlo
