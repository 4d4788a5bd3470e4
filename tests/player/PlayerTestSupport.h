#pragma once

#include "processor/ReferenceTrackPlayer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

/** This test process's own scratch folder. The process's temporary folder (and with it the
    audio cache) lives inside it, so parallel test processes never share a cache.
*/
juce::File scratchFolder();

/** A name no earlier run or other test used: cache files are never evicted. */
juce::String uniqueName (const juce::String& prefix);

bool waitFor (const std::function<bool()>& condition, int timeoutMs);

//==============================================================================
enum class AudioFileType { wav, aiff, flac, ogg, mp3, opus };

using SampleFunction = std::function<float (int channel, juce::int64 frame)>;

/** Writes a test file with JUCE's writers (MP3 through Debian's lame encoder, Ogg Opus through opusenc). */
void writeAudioFile (const juce::File& file, AudioFileType type, double sampleRate, int numChannels,
                     juce::int64 numFrames, const SampleFunction& sample);

SampleFunction sineWave (double frequency, double sampleRate, float amplitude);
SampleFunction constantLevels (float left, float right);

/** Channel 0 rises by `step` per frame from 0; channel 1 holds `right`. Lagrange interpolation
    reproduces a ramp exactly, so the output shows which file position was played.
*/
SampleFunction rampAndConstant (float step, float right);

//==============================================================================
/** Records every value the player's state takes, from a thread that does nothing else. */
class StateRecorder
{
public:
    explicit StateRecorder (const vexlo::ReferenceTrackPlayer& player);
    ~StateRecorder();

    /** The value seen last. */
    int latest() const { return lastSeen.load(); }

    /** Waits until the state is one of the final values, then returns the values seen. */
    std::vector<int> waitForOutcome (int timeoutMs);

private:
    const vexlo::ReferenceTrackPlayer& player;
    std::atomic<bool> running { true };
    std::atomic<bool> started { false };
    std::atomic<int> lastSeen { -1 };
    std::vector<int> seen;
    std::thread thread;
};

/** Blocks of a player rendered on the calling thread, standing in for the host's audio thread. */
struct RenderedBlock
{
    explicit RenderedBlock (int numChannels, int numFrames) : buffer (numChannels, numFrames) {}

    juce::AudioBuffer<float> buffer;
    bool isSilent() const;
};

RenderedBlock renderBlock (vexlo::ReferenceTrackPlayer& player, double hostTime, int numFrames,
                           int numChannels = 2, bool playing = true);

/** Renders once at the start of the track and waits, so the buffered reader holds the whole
    (short) test file and later blocks never hit its read time-out.
*/
void letReaderFillBuffer (vexlo::ReferenceTrackPlayer& player);
