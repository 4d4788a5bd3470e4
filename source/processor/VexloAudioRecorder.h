#pragma once

#include "processor/RecordingFileStream.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

namespace vexlo
{

/** What stop() hands back: the finished file and what went into it. The caller owns the file. */
struct RecordingResult
{
    bool ok = false;            // the file exists, is not empty and holds the whole recording
    juce::File file;
    int numChannels = 0;
    double sampleRate = 0.0;
    juce::int64 numSamples = 0; // the frames in the file
    juce::String error;         // empty when ok
};

/** Records the computer's default audio input device (its own device, not the host's) into a
    mono 16-bit WAV file in the temporary folder.

    Each recording opens a fresh device manager and closes it again at the end, so nothing holds
    the device between recordings. The device callback hands the first input channel to a
    threaded writer; it never waits for the writer's lock and never allocates, so a block that
    cannot be handed over at once is dropped and not counted.

    A write to the file that fails (a full disk) ends the recording there: the callback hands
    over nothing more, and stop() keeps the file, cut to the frames that reached it with a
    header that says so, and fails with the file's path.

    start(), stop() and cancel() are called on the message thread.
*/
class VexloAudioRecorder : public juce::AudioIODeviceCallback
{
public:
    VexloAudioRecorder();
    ~VexloAudioRecorder() override;

    /** Opens the default input device and starts writing. Returns an empty text on success,
        otherwise the reason the recording did not start.
    */
    juce::String start();

    /** Ends the running recording and hands its file back. */
    RecordingResult stop();

    /** Ends the running recording and deletes its file; does nothing when none runs. */
    void cancel();

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                           int numInputChannels,
                                           float* const* outputChannelData,
                                           int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    // Protected rather than private so that an instrumented subclass can observe the state.
protected:
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    juce::TimeSliceThread writerThread { "Vexlo Recorder Writer" };
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> writer; // guarded by writerLock
    juce::File recordingFile;
    juce::CriticalSection writerLock;
    std::atomic<bool> recording { false };
    double sampleRate = 0.0;
    int numChannels = 0;
    std::atomic<juce::int64> samplesWritten { 0 };
    RecordingWriteFailure writeFailure;

public:
    /** The line describing the device that the last start() reached, read by the page's
        recording handler after start() returns.
    */
    juce::String debugStartInfo;

private:
    /** Picks the preferred Windows device type when the manager offers one. */
    void choosePreferredDeviceType();

    /** The opened device, once it counts an input channel (opened again while it offers inputs
        but counts none yet, up to a deadline).
    */
    juce::AudioIODevice* waitForCountedInput();

    /** Stops the callback, completes the file and closes the device of the running recording. */
    void endRecording();

    /** The failure of a recording whose file stopped taking data, naming the file. */
    juce::String writeFailedError() const;

    /** Closes the device and drops the manager. */
    void closeDevice();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VexloAudioRecorder)
};

} // namespace vexlo
