#pragma once

#include <juce_core/juce_core.h>

namespace vexlo::host
{

/** Loads the module, runs a component (and a controller) through some audio, and unloads it
    again, `cycles` times, as a DAW does when a project is opened and closed over and over.
    Prints the process's resident memory, threads and descriptors after the first cycle, every
    hundredth and the last.
*/
bool runLoadCycles (const juce::File& bundle, int cycles, juce::String& error);

} // namespace vexlo::host
