/*
 * Supplies a juce::AudioPlayHead whose answers are all computed from a fixed Script and a sample
 * counter that only advance() moves. The host calls advance after each block, so getPosition
 * reports the start of the block being processed. The loop settings are only reported: the counter
 * never wraps at the loop end.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vexlo::host
{

/** A host transport that moves forward by one block at a time with a fixed tempo, metre and loop. */
class ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    struct Script
    {
        double sampleRate = 48000.0;
        double bpm = 120.0;
        int numerator = 4;
        int denominator = 4;
        bool playing = true;
        bool looping = false;
        double loopStartQuarters = 0.0;
        double loopEndQuarters = 0.0;
    };

    explicit ScriptedPlayHead (const Script& s) : script (s) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const auto seconds = static_cast<double> (samplePosition) / script.sampleRate;
        info.setIsPlaying (script.playing);
        info.setTimeInSamples (samplePosition);
        info.setTimeInSeconds (seconds);
        info.setBpm (script.bpm);
        info.setTimeSignature (TimeSignature { script.numerator, script.denominator });
        // For example, at 120 BPM, 48000 samples at 48 kHz are 1 s, which is 2.0 quarter notes.
        info.setPpqPosition (seconds * script.bpm / 60.0);
        info.setIsLooping (script.looping);
        info.setLoopPoints (LoopPoints { script.loopStartQuarters, script.loopEndQuarters });
        return info;
    }

    void advance (int numSamples) noexcept
    {
        // A stopped transport stays at sample 0 for the whole run.
        if (script.playing)
            samplePosition += numSamples;
    }

private:
    Script script;
    juce::int64 samplePosition = 0;
};

} // namespace vexlo::host
