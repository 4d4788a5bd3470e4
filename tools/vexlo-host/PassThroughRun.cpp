/*
 * Feeds a JUCE-hosted plug-in a stereo test signal block by block under a ScriptedPlayHead, and
 * counts the output samples whose bits differ from the input. fillTestSignal builds each block
 * from its absolute sample position and a shared, seeded random generator. runWithTestSignal
 * copies that block into the buffer the plug-in processes in place, and keeps the original for the
 * comparison.
 */
#include "PassThroughRun.h"

#include <cstring>

namespace vexlo::host
{
// The sine's phase comes from the absolute sample position, so it runs on unbroken across blocks.
// The buffer must have at least two channels.
void fillTestSignal (juce::AudioBuffer<float>& buffer, juce::int64 startSample, double sampleRate, juce::Random& random)
{
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto t = static_cast<double> (startSample + i) / sampleRate;
        left[i] = static_cast<float> (0.5 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * t));
        right[i] = random.nextFloat() * 2.0f - 1.0f;
    }
}

RunResult runWithTestSignal (juce::AudioPluginInstance& plugin, const ScriptedPlayHead::Script& script,
                             int blockSize, double seconds)
{
    ScriptedPlayHead playHead (script);
    plugin.setPlayHead (&playHead);
    plugin.setRateAndBufferSizeDetails (script.sampleRate, blockSize);
    plugin.prepareToPlay (script.sampleRate, blockSize);

    juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (1234);

    RunResult result;
    const auto totalSamples = static_cast<juce::int64> (seconds * script.sampleRate);

    // Whole blocks only. For example, 1 s at 48000 Hz with 512-sample blocks gives 94 blocks,
    // which is 48128 samples per channel.
    for (juce::int64 position = 0; position < totalSamples; position += blockSize)
    {
        fillTestSignal (input, position, script.sampleRate, random);
        // processBlock overwrites buffer, so input stays untouched as the reference.
        buffer.makeCopyOf (input, true);

        plugin.processBlock (buffer, midi);
        // Advanced after the block, so the plug-in sees the position of its block's first sample.
        playHead.advance (blockSize);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                if (std::memcmp (input.getReadPointer (channel) + i, buffer.getReadPointer (channel) + i, sizeof (float)) != 0)
                    ++result.samplesDiffering;

        result.samplesCompared += 2 * blockSize;
        ++result.blocks;
    }

    plugin.releaseResources();
    plugin.setPlayHead (nullptr);
    return result;
}

} // namespace vexlo::host
