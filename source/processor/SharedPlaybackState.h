#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace vexlo
{

/** What processBlock does with the host's audio. */
enum class PlayMode : int
{
    passThrough = 0,
    reference   = 1
};

/** How far the page's upload has gone. Written by the DAW worker's tasks, read by the editor;
    shared, so that it lives as long as the last task that counts into it.
*/
struct UploadProgress
{
    std::atomic<int64_t> uploadedBytes { 0 };
    std::atomic<int64_t> uploadTotalBytes { 0 };
};

/** The small pieces of state that the audio thread, the message thread, the DAW worker and
    the player's download thread exchange. Every scalar is an atomic read without a lock;
    the track duration is the one plain field and lives under trackLock.
*/
struct SharedPlaybackState
{
    std::atomic<double> positionSeconds { 0.0 };
    std::atomic<bool> isPlaying { false };
    std::atomic<int32_t> playMode { static_cast<int32_t> (PlayMode::passThrough) };
    std::atomic<float> referenceGain { 1.0f };
    std::atomic<bool> isLooping { false };
    std::atomic<double> loopStartSeconds { 0.0 };
    std::atomic<double> loopEndSeconds { 0.0 };
    std::atomic<double> sampleRate { 48000.0 };
    const std::shared_ptr<UploadProgress> upload = std::make_shared<UploadProgress>();

    juce::CriticalSection trackLock;
    double trackDurationSeconds = 0.0; // guarded by trackLock
};

} // namespace vexlo
