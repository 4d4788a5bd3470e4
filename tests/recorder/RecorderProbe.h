#pragma once

#include "common/probe/AudioThreadProbe.h"

#include "processor/VexloAudioRecorder.h"

#include <atomic>

/** The recorder with its state in view and its device callback instrumented: every call is
    watched for heap allocations and blocking locks, and the blocks it is offered are counted.
*/
class RecorderProbe : public vexlo::VexloAudioRecorder
{
public:
    ~RecorderProbe() override { cancel(); } // before the counters below go away

    using VexloAudioRecorder::deviceManager;
    using VexloAudioRecorder::samplesWritten;
    using VexloAudioRecorder::writerLock;
    using VexloAudioRecorder::writerThread;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                           int numInputChannels,
                                           float* const* outputChannelData,
                                           int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override
    {
        const auto writtenBefore = samplesWritten.load();

        {
            const AudioThreadProbe watch;
            VexloAudioRecorder::audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels,
                                                                  outputChannelData, numOutputChannels,
                                                                  numSamples, context);
            allocations += watch.allocations();
            blockingLocks += watch.blockingLocks();
        }

        if (samplesWritten.load() != writtenBefore)
            ++acceptedBlocks;

        offeredFrames += numSamples;
        maxInputChannels = std::max (maxInputChannels.load(), numInputChannels);
        ++callbacks; // last, so a waiter sees a callback that has returned
    }

    /** Blocking locks beyond the one that JUCE's ThreadedWriter::write takes for every block it
        accepts (it wakes its thread through a WaitableEvent, whose mutex the writer thread holds
        only briefly).
    */
    juce::int64 unexpectedBlockingLocks() const
    {
        return blockingLocks.load() - (AudioThreadProbe::isCounting() ? acceptedBlocks.load() : 0);
    }

    /** Input channels the open device delivers now, or 0 without a device. */
    int activeDeviceInputs() const
    {
        if (deviceManager != nullptr)
            if (auto* device = deviceManager->getCurrentAudioDevice())
                return device->getActiveInputChannels().countNumberOfSetBits();

        return 0;
    }

    std::atomic<juce::int64> allocations { 0 }, blockingLocks { 0 }, acceptedBlocks { 0 }, offeredFrames { 0 }, callbacks { 0 };
    std::atomic<int> maxInputChannels { 0 };
};
