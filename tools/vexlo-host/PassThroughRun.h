#pragma once

#include "ScriptedPlayHead.h"

namespace vexlo::host
{

struct RunResult
{
    juce::int64 blocks = 0;
    juce::int64 samplesCompared = 0;
    juce::int64 samplesDiffering = 0;
};

/** Drives a loaded plug-in for the given time with a stereo test signal under a scripted transport,
    comparing every output sample with the input it was given.
*/
RunResult runWithTestSignal (juce::AudioPluginInstance& plugin, const ScriptedPlayHead::Script& script,
                             int blockSize, double seconds);

} // namespace vexlo::host
