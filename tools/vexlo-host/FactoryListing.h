#pragma once

#include <juce_core/juce_core.h>

namespace vexlo::host
{

/** Loads a VST3 bundle's module directly and prints its factory and every class it offers,
    as a plug-in scanner sees them. Returns false (with a message) when the module can't be read.
*/
bool printFactoryClasses (const juce::File& bundle, juce::String& error);

} // namespace vexlo::host
