// The recorder against an audio server that stops answering or goes away: opening a device
// never holds the caller, a start answers by its deadline, and a device lost in the middle of a
// take ends it with an error naming the file that keeps what was recorded.

#include "JackRecorderTest.h"
#include "RecorderProbe.h"
#include "WavContents.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <mutex>

namespace
{
/** The answer of an asynchronous start, and when it came. */
struct StartAnswer
{
    vexlo::VexloAudioRecorder::StartCallback callback()
    {
        return [this] (const juce::String& e, const juce::String&)
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                error = e;
                ++count;
                atMs = juce::Time::getMillisecondCounterHiRes();
            }

            arrived.signal();
        };
    }

    bool wait() { return arrived.wait (vexlo::VexloAudioRecorder::startDeadlineMs + 10000); }

    std::mutex lock;
    juce::WaitableEvent arrived;
    juce::String error;
    int count = 0;
    double atMs = 0.0;
};

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

int countThreads() { return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories); }

int countDescriptors() { return juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories); }

/** Hang guard for a call that must return at once; the figure itself is in the test's output. */
constexpr double callGuardMs = 200.0;
} // namespace

TEST_F (JackRecorderTest, aFrozenServerDuringStartIsAnsweredAtTheDeadlineAndALaterStartWorks)
{
    RecorderProbe recorder;
    server->suspend();

    StartAnswer answer;
    const auto calledAt = nowMs();
    recorder.start (answer.callback());
    const auto callMs = nowMs() - calledAt;
    std::cout << "start returned after " << callMs << " ms" << std::endl;
    EXPECT_LT (callMs, callGuardMs) << "the start held its caller";

    // While it is pending, another start is refused at once; the first goes on.
    StartAnswer second;
    recorder.start (second.callback());
    EXPECT_EQ (second.count, 1);
    EXPECT_EQ (second.error, "already recording");

    ASSERT_TRUE (answer.wait()) << "the start never answered";
    EXPECT_EQ (answer.error, "the audio device did not open within 5 s");
    const auto answeredAfterMs = answer.atMs - calledAt;
    std::cout << "answered after " << answeredAfterMs << " ms" << std::endl;
    EXPECT_GE (answeredAfterMs, vexlo::VexloAudioRecorder::startDeadlineMs - 50.0);
    EXPECT_EQ (recorder.deviceManager, nullptr);
    EXPECT_TRUE (environment.findRecordings().isEmpty());
    EXPECT_EQ (recorder.stop().error, "not recording");

    // Once the server answers again, so does the device.
    server->resume();
    ASSERT_EQ (recorder.start(), juce::String());
    ASSERT_TRUE (feed (0, 0));
    ASSERT_TRUE (waitUntil ([&] { return recorder.samplesWritten.load() >= 4096; }, 20000));
    const auto result = recorder.stop();
    EXPECT_TRUE (result.ok) << result.error;
    EXPECT_EQ (answer.count, 1);
}

TEST_F (JackRecorderTest, aStopOrCancelDuringAPendingStartAnswersBothAndLeavesNothing)
{
    RecorderProbe recorder;
    server->suspend();

    StartAnswer stopped;
    recorder.start (stopped.callback());

    const auto stopAt = nowMs();
    const auto result = recorder.stop();
    EXPECT_LT (nowMs() - stopAt, callGuardMs);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "stopped before the recording started");
    EXPECT_EQ (stopped.count, 1);
    EXPECT_EQ (stopped.error, "stopped before the recording started");

    StartAnswer cancelled;
    recorder.start (cancelled.callback());

    const auto cancelAt = nowMs();
    recorder.cancel();
    EXPECT_LT (nowMs() - cancelAt, callGuardMs);
    EXPECT_EQ (cancelled.count, 1);
    EXPECT_EQ (cancelled.error, "cancelled before the recording started");

    server->resume();

    // The abandoned opens finish now and close what they opened; nothing answers twice.
    ASSERT_EQ (recorder.start(), juce::String());
    recorder.cancel();
    EXPECT_TRUE (waitUntil ([&] { return portsOutside().isEmpty(); }, 20000)) << portsOutside().joinIntoString (" ");
    EXPECT_TRUE (environment.findRecordings().isEmpty());
    EXPECT_EQ (stopped.count, 1);
    EXPECT_EQ (cancelled.count, 1);
}

TEST_F (JackRecorderTest, aServerKilledInTheMiddleOfATakeEndsItThereAndKeepsTheFile)
{
#if defined (__SANITIZE_THREAD__)
    GTEST_SKIP() << "JACK ends its client thread with pthread_cancel, whose unwinding ThreadSanitizer's runtime cannot pass";
#endif

    RecorderProbe recorder;

    // The source client goes too when its server dies; without it, what remains is ours.
    source.reset();
    juce::Thread::sleep (200);
    const auto threadsBefore = countThreads();
    const auto descriptorsBefore = countDescriptors();

    ASSERT_EQ (recorder.start(), juce::String());
    juce::Thread::sleep (2000);
    server->kill();
    juce::Thread::sleep (2000);

    const auto result = recorder.stop();

    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "the audio device stopped during the recording; what it recorded is kept at " + result.file.getFullPathName());
    ASSERT_TRUE (result.file.existsAsFile());
    EXPECT_EQ (recorder.deviceManager, nullptr);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (result.file.loadFileAsData (bytes));
    const auto layout = readLayout (bytes);
    EXPECT_EQ (layout.riffSize, (juce::int64) bytes.getSize() - 8);
    EXPECT_EQ (layout.dataStart + layout.dataSize, (juce::int64) bytes.getSize()) << "the header's data size is not what the file holds";
    EXPECT_EQ (layout.dataSize, 2 * result.numSamples);

    const auto seconds = (double) result.numSamples / deviceRate;
    std::cout << "kept " << seconds << " s" << std::endl;
    EXPECT_GT (seconds, 1.0);
    EXPECT_LT (seconds, 3.0) << "the take went on past the server's end";

    // The device's threads and descriptors go with it (its close runs on the device thread).
    EXPECT_TRUE (waitUntil ([&] { return countThreads() == threadsBefore && countDescriptors() == descriptorsBefore; }, 10000))
        << "threads " << threadsBefore << " -> " << countThreads() << ", descriptors " << descriptorsBefore << " -> " << countDescriptors();
}

TEST_F (JackRecorderTest, aDeviceThatStopsCallingBackEndsTheTakeWithoutHoldingTheStop)
{
    RecorderProbe recorder;
    ASSERT_EQ (recorder.start(), juce::String());
    ASSERT_TRUE (feed (0, 0));
    ASSERT_TRUE (waitUntil ([&] { return recorder.samplesWritten.load() >= 4096; }, 20000));

    server->suspend();
    juce::Thread::sleep (vexlo::VexloAudioRecorder::deviceSilenceLimitMs + 500);

    const auto stopAt = nowMs();
    const auto result = recorder.stop();
    const auto stopMs = nowMs() - stopAt;
    std::cout << "stop returned after " << stopMs << " ms" << std::endl;
    EXPECT_LT (stopMs, callGuardMs) << "the stop waited for the frozen server";

    EXPECT_FALSE (result.ok);
    EXPECT_TRUE (result.error.endsWith ("kept at " + result.file.getFullPathName())) << result.error;
    const auto wav = readWav (result.file);
    EXPECT_EQ (wav.numFrames, result.numSamples);
    EXPECT_GE (result.numSamples, 4096);

    // The device closes once its server answers again, and the next take works.
    server->resume();
    ASSERT_EQ (recorder.start(), juce::String());
    EXPECT_TRUE (recorder.stop().ok);
}

TEST_F (JackRecorderTest, twoHundredStartStopRoundsAllSucceed)
{
    RecorderProbe recorder;
    feed (0, 0);

    for (int round = 0; round < 200; ++round)
    {
        ASSERT_EQ (recorder.start(), juce::String()) << "round " << round;
        const auto result = recorder.stop();
        ASSERT_TRUE (result.ok) << "round " << round << ": " << result.error;
        ASSERT_GT (result.numSamples, 0) << "round " << round;
        result.file.deleteFile();
    }
}
