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

/** A sine on the left and seeded noise on the right, so a swapped or altered channel shows. */
void fillTestSignal (juce::AudioBuffer<float>& buffer, juce::int64 startSample, double sampleRate, juce::Random& random);

/** Drives a loaded plug-in for the given time with a stereo test signal under a scripted transport,
    comparing every output sample with the input it was given.
*/
RunResult runWithTestSignal (juce::AudioPluginInstance& plugin, const ScriptedPlayHead::Script& script,
                             int blockSize, double seconds);

} // namespace vexlo::host
