#include "JackRecorderTest.h"
#include "RecorderProbe.h"
#include "WavContents.h"
#include "Waiting.h"

#include <gtest/gtest.h>

namespace
{
constexpr int waitLimitMs = 20000;
constexpr juce::int64 writerQueueFrames = 32768;
constexpr juce::int64 droppedBlocksWanted = 20;

/** Holds the recorder's writer thread inside a time slice of its own until released, so
    nothing drains the writer's queue meanwhile.
*/
struct WriterThreadStall : juce::TimeSliceClient
{
    explicit WriterThreadStall (juce::TimeSliceThread& t) : thread (t) { thread.addTimeSliceClient (this); }

    ~WriterThreadStall() override
    {
        release();
        thread.removeTimeSliceClient (this); // waits until the slice has returned
    }

    int useTimeSlice() override
    {
        entered.signal();
        released.wait();
        return -1;
    }

    void release() { released.signal(); }

    juce::TimeSliceThread& thread;
    juce::WaitableEvent entered, released;
};
} // namespace

// How the callback's real-time behaviour is checked: every call that JUCE's device makes on
// the JACK thread runs under an AudioThreadProbe, which counts heap allocations and blocking mutex
// locks on that thread. The only blocking lock allowed belongs to JUCE: ThreadedWriter::write
// wakes its thread through a WaitableEvent, once for every block it accepts.
TEST_F (JackRecorderTest, callbackKeepsFirstOfTwoChannelsWithoutAllocating)
{
    RecorderProbe recorder;
    ASSERT_EQ (recorder.start(), juce::String());

    ASSERT_TRUE (feed (1, 1));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return recorder.activeDeviceInputs() == 2; }, waitLimitMs));
    ASSERT_TRUE (feed (0, 0));
    ASSERT_TRUE (waitUntil ([&] { return recorder.samplesWritten.load() >= (juce::int64) deviceRate; }, waitLimitMs));

    const auto result = recorder.stop();
    ASSERT_TRUE (result.ok) << result.error;

    EXPECT_EQ (recorder.maxInputChannels.load(), 2);
    EXPECT_GT (recorder.acceptedBlocks.load(), 0);
    EXPECT_EQ (recorder.allocations.load(), 0);
    EXPECT_EQ (recorder.unexpectedBlockingLocks(), 0);

    const auto wav = readWav (result.file);
    EXPECT_EQ (wav.numChannels, 1);
    EXPECT_EQ (wav.numFrames, result.numSamples);
    const auto match = matchSine (wav.firstChannel, firstFrequency, deviceRate);
    EXPECT_EQ (match.silenceBeforeOnset, 0.0f);
    EXPECT_GE (match.signalFrames, 8192);
    EXPECT_TRUE (match.followsSine()) << match.breaks << " of " << match.signalFrames << " frames break the sine";
    EXPECT_NEAR (match.peak, firstAmplitude, 0.01f);
}

TEST_F (JackRecorderTest, blocksArrivingWhileWriterIsLockedAreDroppedUncounted)
{
    RecorderProbe recorder;
    ASSERT_EQ (recorder.start(), juce::String());
    ASSERT_TRUE (feed (0, 0));
    ASSERT_TRUE (waitUntil ([&] { return recorder.samplesWritten.load() > 0; }, waitLimitMs));

    {
        const juce::ScopedLock holdWriter (recorder.writerLock);
        const auto writtenBefore = recorder.samplesWritten.load();
        const auto locksBefore = recorder.blockingLocks.load();
        const auto callbacksBefore = recorder.callbacks.load();

        // Callbacks keep returning while the lock is held elsewhere: none of them waits for it.
        ASSERT_TRUE (waitUntil ([&] { return recorder.callbacks.load() >= callbacksBefore + droppedBlocksWanted; }, waitLimitMs));
        EXPECT_EQ (recorder.samplesWritten.load(), writtenBefore);
        EXPECT_EQ (recorder.blockingLocks.load(), locksBefore);
    }

    const auto offeredBeforeResume = recorder.offeredFrames.load();
    ASSERT_TRUE (waitUntil ([&] { return recorder.offeredFrames.load() >= offeredBeforeResume + 4096; }, waitLimitMs));

    const auto result = recorder.stop();
    ASSERT_TRUE (result.ok) << result.error;

    EXPECT_LE (result.numSamples, recorder.offeredFrames.load() - droppedBlocksWanted * JackServer::periodFrames);
    EXPECT_EQ (readWav (result.file).numFrames, result.numSamples);
    EXPECT_EQ (recorder.allocations.load(), 0);
}

TEST_F (JackRecorderTest, blocksThatFindTheQueueFullAreDroppedUncounted)
{
    RecorderProbe recorder;
    WriterThreadStall stall (recorder.writerThread);
    ASSERT_TRUE (stall.entered.wait (waitLimitMs));

    ASSERT_EQ (recorder.start(), juce::String());
    ASSERT_TRUE (feed (0, 0));

    const auto offeredWanted = writerQueueFrames + droppedBlocksWanted * JackServer::periodFrames;
    ASSERT_TRUE (waitUntil ([&] { return recorder.offeredFrames.load() >= offeredWanted; }, waitLimitMs));

    // Nothing drained the queue: it holds what was accepted, and the rest was turned away.
    const auto acceptedWhileStalled = recorder.samplesWritten.load();
    EXPECT_LT (acceptedWhileStalled, writerQueueFrames);
    EXPECT_GT (acceptedWhileStalled, writerQueueFrames - 2 * JackServer::periodFrames);

    stall.release();
    const auto result = recorder.stop();
    ASSERT_TRUE (result.ok) << result.error;

    EXPECT_LE (result.numSamples, recorder.offeredFrames.load() - droppedBlocksWanted * JackServer::periodFrames);
    EXPECT_EQ (readWav (result.file).numFrames, result.numSamples);
    EXPECT_EQ (recorder.allocations.load(), 0);
    EXPECT_EQ (recorder.unexpectedBlockingLocks(), 0);
}
