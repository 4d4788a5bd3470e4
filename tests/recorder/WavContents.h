#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** What a recorded WAV file holds, as read back by JUCE's WAV reader. */
struct WavContents
{
    bool readable = false;
    int numChannels = 0;
    int bitsPerSample = 0;
    double sampleRate = 0.0;
    juce::int64 numFrames = 0;
    std::vector<float> firstChannel;
};

WavContents readWav (const juce::File& file);

/** How well a recording matches a steady sine that starts somewhere inside it (the frames
    before the signal was connected are silence).
*/
struct SineMatch
{
    juce::int64 onset = -1;        // first frame of the signal, -1 when there is none
    juce::int64 signalFrames = 0;  // frames from the onset to the end
    float peak = 0.0f;
    float silenceBeforeOnset = 0.0f; // largest magnitude before the onset
    float worstResidual = 0.0f;      // largest deviation from the sine's recurrence after the onset
    juce::int64 breaks = 0;          // frames after the onset that do not follow the recurrence

    /** Nearly every frame after the onset follows the sine. A JACK cycle that a loaded machine
        misses costs a few frames; another signal, or two signals mixed, break almost all.
    */
    bool followsSine() const noexcept { return signalFrames > 0 && breaks * 100 <= signalFrames; }
};

/** Checks every frame after the onset against x[n] = 2 cos(w) x[n-1] - x[n-2], which holds for a
    pure sine of that frequency and no other signal: a missing block, a second signal or a gap
    all break it.
*/
SineMatch matchSine (const std::vector<float>& samples, double frequencyHz, double sampleRate);

/** Where a WAV file's chunks say its data lies, read from its bytes. */
struct WavLayout
{
    juce::int64 riffSize = -1, dataStart = -1, dataSize = -1;
};

WavLayout readLayout (const juce::MemoryBlock& bytes);
