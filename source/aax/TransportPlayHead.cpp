/*
 * Builds a JUCE position from the host transport's queries and sets each field only when its query
 * succeeds, so a failed query leaves that field unset instead of holding a guessed value. Tick
 * counts become quarter notes by dividing by ticksPerQuarterNote, and sample positions become
 * seconds through the sample-rate callback.
 */
#include "aax/TransportPlayHead.h"

#include "aax/HostTickRates.h"

namespace vexlo::aax
{

TransportPlayHead::TransportPlayHead (const HostTransport& t, std::function<double()> rate)
    : transport (t), sampleRate (std::move (rate))
{
}

void TransportPlayHead::publishTickRates() const
{
    // Each value is stored on its own success; a failed query keeps the last good value.
    uint32_t ticksPerQuarter = 0;
    if (transport.GetTicksPerQuarter (&ticksPerQuarter) == success)
        hostTicksPerQuarter = ticksPerQuarter;

    uint32_t ticksPerBeat = 0;
    if (transport.GetCurrentTicksPerBeat (&ticksPerBeat) == success)
        hostTicksPerBeat = ticksPerBeat;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> TransportPlayHead::getPosition() const
{
    PositionInfo info;

    if (double bpm = 0.0; transport.GetCurrentTempo (&bpm) == success)
        info.setBpm (bpm);

    // Runs on every position query, so the published tick rates follow whatever the host reports
    // at each call.
    publishTickRates();

    if (int32_t numerator = 4, denominator = 4; transport.GetCurrentMeter (&numerator, &denominator) == success)
        info.setTimeSignature (TimeSignature { numerator, denominator });

    bool playing = false;
    // A failed query reports not playing rather than leaving the flag unset.
    info.setIsPlaying (transport.IsTransportPlaying (&playing) == success && playing);

    if (int64_t samples = 0; transport.GetCurrentNativeSampleLocation (&samples) == success)
    {
        info.setTimeInSamples (samples);
        // The rate is asked for on each call; zero or a negative rate leaves the seconds unset.
        // For example, 96000 samples at 48000 Hz gives 2.0 seconds.
        if (const auto rate = sampleRate(); rate > 0.0)
            info.setTimeInSeconds (static_cast<double> (samples) / rate);
    }

    if (int64_t ticks = 0; transport.GetCurrentTickPosition (&ticks) == success)
        info.setPpqPosition (static_cast<double> (ticks) / ticksPerQuarterNote);

    bool looping = false;
    int64_t loopStart = 0, loopEnd = 0;
    if (transport.GetCurrentLoopPosition (&looping, &loopStart, &loopEnd) == success)
    {
        info.setIsLooping (looping);
        // Loop bounds arrive in ticks and are converted exactly as the play position is.
        info.setLoopPoints (LoopPoints { static_cast<double> (loopStart) / ticksPerQuarterNote,
                                         static_cast<double> (loopEnd) / ticksPerQuarterNote });
    }

    return info;
}

} // namespace vexlo::aax
