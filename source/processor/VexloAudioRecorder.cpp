#include "processor/VexloAudioRecorder.h"

#include "platform/ThreadStops.h"
#include "platform/PrivateFolder.h"
#include "platform/TemporaryFolder.h"
#include "processor/WavHeaderRepair.h"

#include <iomanip>
#include <mutex>
#include <locale>
#include <sstream>

namespace vexlo
{

namespace
{
    constexpr int writerQueueFrames = 32768;
    constexpr juce::uint32 inputWaitMs = 2000;
    constexpr int bitsPerSample = 16;
    constexpr int closeWaitMs = 2000;       // the device thread's wait for a device to close
    constexpr int shutdownWaitMs = 100;     // the destructor's wait for the device thread

    int remainingMs (juce::uint32 deadline)
    {
        const auto now = juce::Time::getMillisecondCounter();
        return deadline > now ? static_cast<int> (deadline - now) : 0;
    }

    /** Picks the preferred Windows device type when the manager offers one. */
    void choosePreferredDeviceType (juce::AudioDeviceManager& manager)
    {
        for (auto* type : manager.getAvailableDeviceTypes())
        {
            const auto typeName = type->getTypeName();

            if (typeName == "Windows Audio" || typeName == "DirectSound")
            {
                manager.setCurrentAudioDeviceType (typeName, true);
                return;
            }
        }
    }

    /** The opened device, once it counts an input channel (opened again while it offers inputs
        but counts none yet, up to a deadline).

        A device that offers inputs may open without counting one yet: JUCE's JACK device counts
        its connected inputs right after connecting them, and JACK shows a new connection only
        from its server's next cycle on, which a loaded machine can delay beyond the moment the
        client library waits for it. The device would count them again later on the message
        thread, which may be busy, so it is opened again until it counts one or time is up.
    */
    juce::AudioIODevice* waitForCountedInput (juce::AudioDeviceManager& manager, juce::uint32 startDeadline)
    {
        const auto deadline = juce::jmin (startDeadline, juce::Time::getMillisecondCounter() + inputWaitMs);

        for (auto* device = manager.getCurrentAudioDevice();; device = manager.getCurrentAudioDevice())
        {
            if (device == nullptr
                || ! device->isOpen()
                || device->getActiveInputChannels().countNumberOfSetBits() > 0
                || device->getInputChannelNames().isEmpty()
                || juce::Time::getMillisecondCounter() >= deadline)
                return device;

            manager.closeAudioDevice();
            juce::Thread::sleep (5);
            manager.restartLastAudioDevice();
        }
    }

    /** General number form, at most six significant digits: 48000 Hz reads "48000". The classic
        locale keeps a host's locale from changing the decimal separator.
    */
    juce::String formatRate (double rate)
    {
        std::ostringstream text;
        text.imbue (std::locale::classic());
        text << std::setprecision (6) << rate;
        return text.str();
    }

    juce::String yesNo (bool value)
    {
        return value ? "yes" : "no";
    }

    juce::String describeDevice (juce::AudioIODevice& device)
    {
        return "device=" + device.getName()
             + " type=" + device.getTypeName()
             + " SR=" + formatRate (device.getCurrentSampleRate())
             + " bufSize=" + juce::String (device.getCurrentBufferSizeSamples())
             + " activeInputCh=" + juce::String (device.getActiveInputChannels().countNumberOfSetBits())
             + " isOpen=" + yesNo (device.isOpen())
             + " isPlaying=" + yesNo (device.isPlaying());
    }

    juce::File makeRecordingFile()
    {
        const auto folder = getTemporaryFolder().getChildFile ("recordings");
        makePrivateFolder (folder); // a failure shows up when the file is opened

        auto file = folder.getChildFile (juce::Uuid().toDashedString() + ".wav");
        file.deleteFile();
        return file;
    }
} // namespace

//==============================================================================
/** What the recorder shares with its device thread, which may outlive it. */
struct VexloAudioRecorder::Link
{
    std::mutex lock;
    VexloAudioRecorder* recorder = nullptr; // null once the recorder is gone
};

/** A start that has not answered yet. */
struct VexloAudioRecorder::PendingStart
{
    PendingStart (StartCallback callback, juce::File fileToWrite)
        : onStarted (std::move (callback)),
          deadline (juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (startDeadlineMs)),
          file (std::move (fileToWrite))
    {
    }

    void answer (const juce::String& error, const juce::String& info)
    {
        if (! answered.exchange (true) && onStarted != nullptr)
            onStarted (error, info);
    }

    StartCallback onStarted;
    const juce::uint32 deadline;
    const juce::File file;
    std::atomic<bool> answered { false };
};

/** One opened device manager. Opened on a thread of its own, which may outlive the start that
    asked for it: an open that finishes after it was abandoned closes what it opened.
*/
struct VexloAudioRecorder::Session
{
    void open (juce::uint32 deadline)
    {
        auto opened = std::make_shared<juce::AudioDeviceManager>();
        choosePreferredDeviceType (*opened);

        juce::String failure, line;
        double rate = 0.0;

        if (const auto initError = opened->initialise (1, 0, nullptr, true); initError.isNotEmpty())
        {
            failure = "initialise failed: " + initError;
            opened.reset();
        }
        else if (auto* device = waitForCountedInput (*opened, deadline); device == nullptr)
        {
            failure = "no device after initialise (type: " + opened->getCurrentAudioDeviceType() + ")";
            opened.reset();
        }
        else
        {
            line = describeDevice (*device);
            rate = device->getCurrentSampleRate();

            if (device->getActiveInputChannels().countNumberOfSetBits() == 0 || ! device->isPlaying())
            {
                failure = "device not streaming: " + line;
                opened->closeAudioDevice();
                opened.reset();
            }
        }

        bool unwanted = false;

        {
            const std::lock_guard<std::mutex> guard (lock);
            manager = std::move (opened);
            error = failure;
            info = line;
            sampleRate = rate;
            finished = true;
            unwanted = abandoned;
        }

        if (unwanted)
            close();
    }

    /** Marks the session as no longer wanted; true when its open has finished, so that the
        caller closes it (otherwise the open does, when it finishes).
    */
    bool abandon()
    {
        const std::lock_guard<std::mutex> guard (lock);
        abandoned = true;
        return finished;
    }

    void close()
    {
        std::shared_ptr<juce::AudioDeviceManager> closing;

        {
            const std::lock_guard<std::mutex> guard (lock);
            closing = std::move (manager);
        }

        if (closing != nullptr)
            closing->closeAudioDevice();
    }

    std::mutex lock;
    std::shared_ptr<juce::AudioDeviceManager> manager;
    juce::String error, info;
    double sampleRate = 0.0;
    bool finished = false, abandoned = false;
};

//==============================================================================
VexloAudioRecorder::VexloAudioRecorder()
    : link (std::make_shared<Link>()),
      deviceThread (std::make_unique<WorkQueue> ("Vexlo Recorder Device"))
{
    link->recorder = this;
    writerThread.startThread();
}

VexloAudioRecorder::~VexloAudioRecorder()
{
    std::shared_ptr<PendingStart> abandoned;

    {
        const std::lock_guard<std::mutex> guard (link->lock);
        link->recorder = nullptr;
        abandoned = std::exchange (pendingStart, nullptr);

        if (recording)
        {
            endRecording();
            recordingFile.deleteFile();
        }
    }

    if (abandoned != nullptr)
        abandoned->answer ("cancelled before the recording started", debugStartInfo);

    // The device thread holds only what it shares with us through the link; a device that does
    // not close in time is left to close on its own.
    deviceThread->finish (shutdownWaitMs);

    ThreadStops::stopAndJoin (writerThread);
}

void VexloAudioRecorder::start (StartCallback onStarted)
{
    std::shared_ptr<PendingStart> pending;

    {
        const std::lock_guard<std::mutex> guard (link->lock);

        if (! recording && pendingStart == nullptr)
            pending = pendingStart = std::make_shared<PendingStart> (onStarted, makeRecordingFile());
    }

    if (pending == nullptr)
    {
        onStarted ("already recording", debugStartInfo);
        return;
    }

    deviceThread->add ([l = link, pending] { openForStart (l, pending); });
}

juce::String VexloAudioRecorder::start()
{
    struct Outcome
    {
        juce::WaitableEvent done;
        juce::String error;
    };

    auto outcome = std::make_shared<Outcome>();

    start ([outcome] (const juce::String& error, const juce::String&)
    {
        outcome->error = error;
        outcome->done.signal();
    });

    // The device thread answers by the start's deadline, after at most one close before it.
    if (! outcome->done.wait (startDeadlineMs + closeWaitMs + 1000))
        return "the recorder did not answer";

    return outcome->error;
}

void VexloAudioRecorder::openForStart (std::shared_ptr<Link> link, std::shared_ptr<PendingStart> pending)
{
    auto session = std::make_shared<Session>();

    const auto opened = ThreadStops::runWithin ("Vexlo Recorder Open",
                                                     [session, deadline = pending->deadline] { session->open (deadline); },
                                                     remainingMs (pending->deadline));

    const auto giveUp = [&] (const juce::String& error)
    {
        juce::String info;

        {
            const std::lock_guard<std::mutex> guard (link->lock);

            if (auto* r = link->recorder; r != nullptr && r->pendingStart == pending)
            {
                r->pendingStart = nullptr;
                info = r->debugStartInfo;
            }
        }

        pending->answer (error, info);
    };

    if (! opened)
    {
        if (session->abandon())
            session->close();

        giveUp ("the audio device did not open within " + juce::String (startDeadlineMs / 1000) + " s");
        return;
    }

    juce::String error, info;

    {
        const std::lock_guard<std::mutex> guard (link->lock);
        auto* r = link->recorder;

        // A stop, a cancel or the recorder's end took the start over, and answered it.
        if (r == nullptr || r->pendingStart != pending)
        {
            error = "abandoned";
        }
        else
        {
            if (session->info.isNotEmpty())
                r->debugStartInfo = session->info;

            info = r->debugStartInfo;
            error = session->error.isNotEmpty() ? session->error : r->beginWriting (session->sampleRate);

            if (error.isNotEmpty())
            {
                r->pendingStart = nullptr;
            }
            else
            {
                r->session = session;
                r->deviceManager = session->manager;
                r->samplesWritten = 0;
                r->deviceStopped = false;
                r->lastBlockTime = 0;
                r->recording = true;
                r->deviceManager->addAudioCallback (r);
            }
        }
    }

    if (error.isNotEmpty())
    {
        ThreadStops::runWithin ("Vexlo Recorder Close", [session] { session->close(); }, closeWaitMs);

        if (error != "abandoned")
            pending->answer (error, info);

        return;
    }

    // Started once the device delivers its first block.
    for (;;)
    {
        {
            const std::lock_guard<std::mutex> guard (link->lock);
            auto* r = link->recorder;

            if (r == nullptr || r->pendingStart != pending)
                return;

            if (r->lastBlockTime.load() != 0 && ! r->deviceStopped)
            {
                r->pendingStart = nullptr;
                break;
            }

            if (r->deviceStopped || remainingMs (pending->deadline) == 0)
            {
                error = r->deviceStopped ? juce::String ("the audio device stopped before it delivered audio")
                                         : "the audio device delivered no audio within " + juce::String (startDeadlineMs / 1000) + " s";
                r->pendingStart = nullptr;
                r->endRecording();
                r->recordingFile.deleteFile();
                break;
            }
        }

        juce::Thread::sleep (2);
    }

    pending->answer (error, info);
}

juce::String VexloAudioRecorder::beginWriting (double deviceRate)
{
    recordingFile = pendingStart->file;
    sampleRate = deviceRate;
    numChannels = 1;

    writeFailure.reset();
    auto stream = std::make_unique<RecordingFileStream> (recordingFile, writeFailure);

    if (stream->failedToOpen())
        return "cannot open temp file: " + recordingFile.getFullPathName();

    // On success the WAV writer owns the stream.
    std::unique_ptr<juce::AudioFormatWriter> wavWriter (juce::WavAudioFormat().createWriterFor (stream.get(),
                                                                                               sampleRate,
                                                                                               (unsigned int) numChannels,
                                                                                               bitsPerSample,
                                                                                               {},
                                                                                               0));
    if (wavWriter == nullptr)
        return "WavAudioFormat writer failed at SR=" + formatRate (sampleRate);

    stream.release();

    // The writer has written the file's header; a disk that cannot take even that ends here.
    if (writeFailure.happened)
    {
        wavWriter.reset();
        recordingFile.deleteFile();
        return writeFailedError();
    }

    const juce::ScopedLock lock (writerLock);
    writer = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (wavWriter.release(), writerThread, writerQueueFrames);
    return {};
}

RecordingResult VexloAudioRecorder::stop()
{
    RecordingResult result;

    if (abandonPendingStart ("stopped before the recording started"))
    {
        result.error = "stopped before the recording started";
        return result;
    }

    const std::lock_guard<std::mutex> guard (link->lock);

    if (! recording)
    {
        result.error = "not recording";
        return result;
    }

    const auto silentMs = juce::Time::getMillisecondCounter() - lastBlockTime.load();
    const auto deviceWentAway = deviceStopped.load() || silentMs > static_cast<juce::uint32> (deviceSilenceLimitMs);

    endRecording();

    result.file = recordingFile;
    result.numChannels = numChannels;
    result.sampleRate = sampleRate;

    if (writeFailure.happened)
    {
        // The file stays with what reached it, its header cut down to match.
        result.numSamples = juce::jmax<juce::int64> (0, fitWavHeaderToData (recordingFile));
        result.error = writeFailedError();
        return result;
    }

    result.numSamples = samplesWritten;

    if (deviceWentAway)
    {
        // The file holds the take up to where the device stopped, its header completed by the writer.
        result.error = "the audio device stopped during the recording; what it recorded is kept at " + recordingFile.getFullPathName();
        return result;
    }

    result.ok = recordingFile.existsAsFile() && recordingFile.getSize() > 0;

    if (! result.ok)
        result.error = "recording produced no data";

    return result;
}

void VexloAudioRecorder::cancel()
{
    if (abandonPendingStart ("cancelled before the recording started"))
        return;

    const std::lock_guard<std::mutex> guard (link->lock);

    if (! recording)
        return;

    endRecording();
    recordingFile.deleteFile();
}

bool VexloAudioRecorder::abandonPendingStart (const juce::String& answer)
{
    std::shared_ptr<PendingStart> abandoned;
    juce::String info;

    {
        const std::lock_guard<std::mutex> guard (link->lock);
        abandoned = std::exchange (pendingStart, nullptr);

        if (abandoned == nullptr)
            return false;

        // Opened already, waiting for its first block.
        if (recording)
        {
            endRecording();
            recordingFile.deleteFile();
        }

        info = debugStartInfo;
    }

    abandoned->answer (answer, info);
    return true;
}

void VexloAudioRecorder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                           int numInputChannels,
                                                           float* const* outputChannelData,
                                                           int numOutputChannels,
                                                           int numSamples,
                                                           const juce::AudioIODeviceCallbackContext&)
{
    for (int channel = 0; channel < numOutputChannels; ++channel)
        if (outputChannelData[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[channel], numSamples);

    if (! recording)
        return;

    lastBlockTime = juce::jmax<juce::uint32> (1, juce::Time::getMillisecondCounter());

    if (numInputChannels <= 0 || inputChannelData[0] == nullptr)
        return;

    // Nothing more reaches a file that stopped taking data.
    if (writeFailure.happened.load (std::memory_order_relaxed))
        return;

    juce::AudioFormatWriter::ThreadedWriter* target = nullptr;

    {
        // The device thread must never wait for the message thread: a busy lock loses the block.
        const juce::ScopedTryLock lock (writerLock);

        if (! lock.isLocked())
            return;

        target = writer.get();
    }

    if (target == nullptr)
        return;

    const float* const firstChannel[] { inputChannelData[0] };

    // A block that does not fit whole into the queue is dropped by the writer and not counted,
    // so the count always matches the file.
    if (target->write (firstChannel, numSamples))
        samplesWritten += numSamples;
}

// JUCE tells a callback that its device stopped when we take the callback away, when the device
// restarts itself (JACK's, when its connected inputs change), and when it goes for good (its
// server went away): only the last ends a take early, and only it is not followed by a start.
void VexloAudioRecorder::audioDeviceAboutToStart (juce::AudioIODevice*)
{
    deviceStopped = false;
}

void VexloAudioRecorder::audioDeviceStopped()
{
    if (recording && ! ending)
        deviceStopped = true;
}

void VexloAudioRecorder::audioDeviceError (const juce::String&)
{
    if (recording && ! ending)
        deviceStopped = true;
}

void VexloAudioRecorder::endRecording()
{
    ending = true;
    recording = false;

    // Waits for a running callback, so the writer below is no longer in use on the device thread.
    if (deviceManager != nullptr)
        deviceManager->removeAudioCallback (this);

    {
        // Deleting the threaded writer flushes its queue and completes the WAV header.
        const juce::ScopedLock lock (writerLock);
        writer.reset();
    }

    deviceManager.reset();

    if (session != nullptr)
        closeLater (std::exchange (session, nullptr));

    ending = false;
}

void VexloAudioRecorder::closeLater (std::shared_ptr<Session> closing)
{
    deviceThread->add ([closing]
    {
        ThreadStops::runWithin ("Vexlo Recorder Close", [closing] { closing->close(); }, closeWaitMs);
    });
}

juce::String VexloAudioRecorder::writeFailedError() const
{
    return "cannot write temp file: " + recordingFile.getFullPathName() + " (" + writeFailure.reason + ")";
}

} // namespace vexlo
