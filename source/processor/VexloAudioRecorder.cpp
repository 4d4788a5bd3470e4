#include "processor/VexloAudioRecorder.h"

#include "platform/LingeringThreads.h"
#include "platform/PrivateFolder.h"
#include "platform/TemporaryFolder.h"
#include "processor/WavHeaderRepair.h"

#include <iomanip>
#include <locale>
#include <sstream>

namespace vexlo
{

namespace
{
    constexpr int writerQueueFrames = 32768;
    constexpr juce::uint32 inputWaitMs = 2000;
    constexpr int bitsPerSample = 16;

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

VexloAudioRecorder::VexloAudioRecorder()
{
    writerThread.startThread();
}

VexloAudioRecorder::~VexloAudioRecorder()
{
    cancel();
    LingeringThreads::stopAndJoin (writerThread);
}

juce::String VexloAudioRecorder::start()
{
    if (recording)
        return "already recording";

    recordingFile = makeRecordingFile();

    deviceManager = std::make_unique<juce::AudioDeviceManager>();
    choosePreferredDeviceType();

    if (const auto error = deviceManager->initialise (1, 0, nullptr, true); error.isNotEmpty())
    {
        deviceManager.reset();
        return "initialise failed: " + error;
    }

    auto* device = waitForCountedInput();

    if (device == nullptr)
    {
        const auto typeName = deviceManager->getCurrentAudioDeviceType();
        deviceManager.reset();
        return "no device after initialise (type: " + typeName + ")";
    }

    debugStartInfo = describeDevice (*device);

    if (device->getActiveInputChannels().countNumberOfSetBits() == 0 || ! device->isPlaying())
    {
        closeDevice();
        return "device not streaming: " + debugStartInfo;
    }

    sampleRate = device->getCurrentSampleRate();
    numChannels = 1;

    writeFailure.reset();
    auto stream = std::make_unique<RecordingFileStream> (recordingFile, writeFailure);

    if (stream->failedToOpen())
    {
        closeDevice();
        return "cannot open temp file: " + recordingFile.getFullPathName();
    }

    // On success the WAV writer owns the stream.
    std::unique_ptr<juce::AudioFormatWriter> wavWriter (juce::WavAudioFormat().createWriterFor (stream.get(),
                                                                                               sampleRate,
                                                                                               (unsigned int) numChannels,
                                                                                               bitsPerSample,
                                                                                               {},
                                                                                               0));
    if (wavWriter == nullptr)
    {
        stream.reset();
        closeDevice();
        return "WavAudioFormat writer failed at SR=" + formatRate (sampleRate);
    }

    stream.release();

    // The writer has written the file's header; a disk that cannot take even that ends here.
    if (writeFailure.happened)
    {
        wavWriter.reset();
        closeDevice();
        recordingFile.deleteFile();
        return writeFailedError();
    }

    {
        const juce::ScopedLock lock (writerLock);
        writer = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (wavWriter.release(), writerThread, writerQueueFrames);
    }

    samplesWritten = 0;
    recording = true;

    deviceManager->addAudioCallback (this);
    return {};
}

RecordingResult VexloAudioRecorder::stop()
{
    RecordingResult result;

    if (! recording)
    {
        result.error = "not recording";
        return result;
    }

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

    result.ok = recordingFile.existsAsFile() && recordingFile.getSize() > 0;
    result.numSamples = samplesWritten;

    if (! result.ok)
        result.error = "recording produced no data";

    return result;
}

void VexloAudioRecorder::cancel()
{
    if (! recording)
        return;

    endRecording();
    recordingFile.deleteFile();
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

    if (! recording || numInputChannels <= 0 || inputChannelData[0] == nullptr)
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

void VexloAudioRecorder::audioDeviceAboutToStart (juce::AudioIODevice*) {}

void VexloAudioRecorder::audioDeviceStopped() {}

void VexloAudioRecorder::choosePreferredDeviceType()
{
    for (auto* type : deviceManager->getAvailableDeviceTypes())
    {
        const auto typeName = type->getTypeName();

        if (typeName == "Windows Audio" || typeName == "DirectSound")
        {
            deviceManager->setCurrentAudioDeviceType (typeName, true);
            return;
        }
    }
}

juce::AudioIODevice* VexloAudioRecorder::waitForCountedInput()
{
    // A device that offers inputs may open without counting one yet: JUCE's JACK device counts
    // its connected inputs right after connecting them, and JACK shows a new connection only
    // from its server's next cycle on, which a loaded machine can delay beyond the moment the
    // client library waits for it. The device would count them again later on the message
    // thread, which this call holds, so it is opened again until it counts one or time is up.
    const auto deadline = juce::Time::getMillisecondCounter() + inputWaitMs;

    for (auto* device = deviceManager->getCurrentAudioDevice();; device = deviceManager->getCurrentAudioDevice())
    {
        if (device == nullptr
            || ! device->isOpen()
            || device->getActiveInputChannels().countNumberOfSetBits() > 0
            || device->getInputChannelNames().isEmpty()
            || juce::Time::getMillisecondCounter() >= deadline)
            return device;

        deviceManager->closeAudioDevice();
        juce::Thread::sleep (5);
        deviceManager->restartLastAudioDevice();
    }
}

void VexloAudioRecorder::endRecording()
{
    recording = false;

    // Waits for a running callback, so the writer below is no longer in use on the device thread.
    deviceManager->removeAudioCallback (this);

    {
        // Deleting the threaded writer flushes its queue and completes the WAV header.
        const juce::ScopedLock lock (writerLock);
        writer.reset();
    }

    closeDevice();
}

juce::String VexloAudioRecorder::writeFailedError() const
{
    return "cannot write temp file: " + recordingFile.getFullPathName() + " (" + writeFailure.reason + ")";
}

void VexloAudioRecorder::closeDevice()
{
    deviceManager->closeAudioDevice();
    deviceManager.reset();
}

} // namespace vexlo
