/*
 * Reads the processor's shared values once per tick and hands the page only what differs from the
 * copy kept in PushedState. Each event's fields in PushedState are updated just before its script
 * goes to runInPage, so the next tick compares against what was sent. Transport values come from
 * atomics, the track duration is read under the track lock, upload counters come from the shared
 * upload object, and tempo and time signature come from the processor.
 */
#include "editor/StatePush.h"

#include "editor/PageEventScripts.h"
#include "processor/VexloProcessor.h"

#include <cmath>

namespace vexlo
{

void pushChangedState (VexloProcessor& processor, PushedState& pushed,
                       const std::function<void (const juce::String&)>& runInPage)
{
    auto& shared = processor.sharedState;

    const auto position = shared.positionSeconds.load();
    const auto isPlaying = shared.isPlaying.load();
    const auto isLooping = shared.isLooping.load();
    const auto loopStart = shared.loopStartSeconds.load();
    const auto loopEnd = shared.loopEndSeconds.load();
    const auto mode = shared.playMode.load();
    const auto audioState = static_cast<int32_t> (processor.player.state.load());

    // A NaN difference compares false, so it counts as no move; NaN loop points never compare
    // equal, so they count as a change on every tick.
    const auto transportChanged = std::abs (position - pushed.lastPosition) >= 0.005
                               || isPlaying != pushed.lastIsPlaying
                               || isLooping != pushed.lastIsLooping
                               || loopStart != pushed.lastLoopStart
                               || loopEnd != pushed.lastLoopEnd
                               || mode != pushed.lastMode;

    const auto audioStateChanged = audioState != pushed.lastAudioState;

    if (! transportChanged && ! audioStateChanged)
        return;

    // lastPosition starts at -1, or -999 after a reset, so any position of 0 or more differs by at
    // least 1 and the first tick pushes. Later, drift under 5 ms with nothing else changed pushes
    // nothing.
    if (transportChanged)
    {
        pushed.lastPosition = position;
        pushed.lastIsPlaying = isPlaying;
        pushed.lastIsLooping = isLooping;
        pushed.lastLoopStart = loopStart;
        pushed.lastLoopEnd = loopEnd;
        pushed.lastMode = mode;
        runInPage (pageEvents::transport (position, isPlaying, isLooping, loopStart, loopEnd, mode));
    }

    if (audioStateChanged)
    {
        pushed.lastAudioState = audioState;
        runInPage (pageEvents::audioState (audioState));
    }

    double duration = 0.0;

    {
        // The duration sits behind the track lock rather than in an atomic. It is copied out so
        // the lock is held only for the read.
        const juce::ScopedLock lock (shared.trackLock);
        duration = shared.trackDurationSeconds;
    }

    // A change must exceed 1 ms. The -1 start makes any duration of 0 or more push once.
    if (std::abs (duration - pushed.lastTrackDuration) > 0.001)
    {
        pushed.lastTrackDuration = duration;
        runInPage (pageEvents::trackDuration (duration));
    }

    // Starting at -1 makes the first look push the counters even when both are 0.
    const auto uploaded = shared.upload->uploadedBytes.load();
    const auto total = shared.upload->uploadTotalBytes.load();

    if (uploaded != pushed.lastUploadedBytes || total != pushed.lastTotalBytes)
    {
        pushed.lastUploadedBytes = uploaded;
        pushed.lastTotalBytes = total;
        runInPage (pageEvents::uploadProgress (uploaded, total));
    }

    auto bpm = processor.hostBpm.load();

    // A host tempo that is NaN, infinite, zero or negative is passed on as 0.
    if (! std::isfinite (bpm) || bpm <= 0.0)
        bpm = 0.0;

    const auto numerator = processor.timeSigNumerator.load();
    const auto denominator = processor.timeSigDenominator.load();

    if (std::abs (bpm - pushed.lastBpm) > 0.001
        || numerator != pushed.lastTimeSigNumerator
        || denominator != pushed.lastTimeSigDenominator)
    {
        pushed.lastBpm = bpm;
        pushed.lastTimeSigNumerator = numerator;
        pushed.lastTimeSigDenominator = denominator;
        runInPage (pageEvents::tempo (bpm, numerator, denominator));
    }
}

} // namespace vexlo
