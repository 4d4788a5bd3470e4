#pragma once

#include "platform/WorkQueue.h"
#include "processor/RecordingFileStream.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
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
    the device between recordings. Opening and closing a device can take as long as its audio
    server does (a server that is stopped holds them indefinitely), so both run on the recorder's
    device thread, never on the caller's: start() answers through a callback once the device
    delivers audio or fails, at the latest after startDeadlineMs; an open that outlives the
    deadline is left to finish on its own and closes what it opened.

    The device callback hands the first input channel to a threaded writer; it never waits for the
    writer's lock and never allocates, so a block that cannot be handed over at once is dropped
    and not counted.

    A recording ends early, keeping what it has, when the file stops taking data (a full disk) or
    the device stops (its server goes away, or it stops calling back): stop() then fails with the
    file's path, and the file's header matches what it holds.

    start(), stop() and cancel() are called on the message thread.
*/
class VexloAudioRecorder : public juce::AudioIODeviceCallback
{
public:
    /** Called once per start: an empty error when the recording runs, and the diagnostic line. */
    using StartCallback = std::function<void (const juce::String& error, const juce::String& debugStartInfo)>;

    /** The longest a start takes to answer, from the call to the device's first block. */
    static constexpr int startDeadlineMs = 5000;

    /** A device that has delivered nothing for this long has stopped calling back. */
    static constexpr int deviceSilenceLimitMs = 2000;

    VexloAudioRecorder();
    ~VexloAudioRecorder() override;

    /** Opens the default input device and starts writing, off the calling thread. The callback
        comes on the device thread, or at once for a start refused outright ("already recording"
        while a recording runs or starts).
    */
    void start (StartCallback onStarted);

    /** Like start (StartCallback), waiting for the answer: for callers that may wait. */
    juce::String start();

    /** Ends the running recording and hands its file back. A start still under way is
        abandoned; it and this stop fail with "stopped before the recording started".
    */
    RecordingResult stop();

    /** Ends the running recording and deletes its file; does nothing when none runs. A start
        still under way is abandoned and fails with "cancelled before the recording started".
    */
    void cancel();

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                           int numInputChannels,
                                           float* const* outputChannelData,
                                           int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& errorMessage) override;

    // Protected rather than private so that an instrumented subclass can observe the state.
protected:
    struct Link;
    struct PendingStart;
    struct Session;

    std::shared_ptr<juce::AudioDeviceManager> deviceManager; // of the running recording; guarded by the link's lock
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
    /** The line describing the device that the last start reached. */
    juce::String debugStartInfo;

private:
    /** Runs on the device thread: opens the device, starts writing, waits for the first block. */
    static void openForStart (std::shared_ptr<Link> link, std::shared_ptr<PendingStart> pending);

    /** Opens the file and its writer for a device that streams; an error text, or empty. */
    juce::String beginWriting (double deviceRate);

    /** Stops the callback and completes the file; the device goes to the device thread to close. */
    void endRecording();

    /** Abandons a start still under way with the given answer; true when there was one. */
    bool abandonPendingStart (const juce::String& answer);

    /** Closes a device on the device thread. */
    void closeLater (std::shared_ptr<Session> session);

    /** The failure of a recording whose file stopped taking data, naming the file. */
    juce::String writeFailedError() const;

    std::shared_ptr<Link> link;
    std::shared_ptr<PendingStart> pendingStart;  // guarded by the link's lock
    std::shared_ptr<Session> session;            // of the running recording; guarded by the link's lock
    std::atomic<bool> ending { false };          // stop or cancel is taking the callback away
    std::atomic<bool> deviceStopped { false };   // the device went away in the middle of the take
    std::atomic<juce::uint32> lastBlockTime { 0 };
    std::unique_ptr<WorkQueue> deviceThread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VexloAudioRecorder)
};

} // namespace vexlo
