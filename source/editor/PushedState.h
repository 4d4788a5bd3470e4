#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** The values last pushed to the page by the editor's timer (message thread only). */
struct PushedState
{
    double lastPosition = -1.0;
    bool lastIsPlaying = false;
    bool lastIsLooping = false;
    double lastLoopStart = 0.0;
    double lastLoopEnd = 0.0;
    int32_t lastMode = -1;
    int32_t lastAudioState = -1;
    double lastTrackDuration = -1.0;
    juce::int64 lastUploadedBytes = -1;
    juce::int64 lastTotalBytes = -1;
    double lastBpm = -1.0;
    int32_t lastTimeSigNumerator = -1;
    int32_t lastTimeSigDenominator = -1;

    /** Makes the next tick push every event. The playing, looping and loop-point fields keep
        their values: the mode can never match -1, so the transport is pushed regardless.
    */
    void reset() noexcept
    {
        lastPosition = -999.0;
        lastMode = -1;
        lastAudioState = -1;
        lastTrackDuration = -1.0;
        lastUploadedBytes = -1;
        lastTotalBytes = -1;
        lastBpm = -1.0;
        lastTimeSigNumerator = -1;
        lastTimeSigDenominator = -1;
    }
};

} // namespace vexlo
