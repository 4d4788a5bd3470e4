#pragma once

#include <juce_core/juce_core.h>

namespace vexlo::host
{

/** Hands the plug-in's component (IComponent::setState) and controller (setComponentState,
    setState) a table of damaged and crafted saved states, as a host reading a bad session file
    would. Prints one line per case: each call's result, the time the component took, its peak
    memory beyond what the process held before, whether the plug-in still passes audio bit for
    bit, and whether its own state still reads back unchanged.
*/
bool runStateTable (const juce::File& bundle, juce::String& error);

} // namespace vexlo::host
