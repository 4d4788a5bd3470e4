/*
 * Checks the recorder's lifecycle: stop and cancel with nothing running, a refused second start,
 * cancel deleting only the take in progress, the debug description of the opened device, and a
 * take whose file vanished. All but the first run against the fixture's own server and sine
 * source. recordFrames measures from the count written at its call, so it can be used again and
 * again within one take.
 */
#include "JackRecorderTest.h"
#include "RecorderProbe.h"
#include "WavContents.h"
#include "Waiting.h"

#include <gtest/gtest.h>

namespace
{
constexpr int waitLimitMs = 20000;

/** Waits until the recorder has written at least this many more frames. */
bool recordFrames (const RecorderProbe& recorder, juce::int64 frames)
{
    // E.g. with 5000 frames already written and frames = 2048, it waits for 7048.
    const auto target = recorder.samplesWritten.load() + frames;
    return waitUntil ([&] { return recorder.samplesWritten.load() >= target; }, waitLimitMs);
}
} // namespace

// No fixture and no server: the recorder must answer with no device at all.
TEST (RecorderWithoutRecording, stopReportsNotRecordingAndCancelDoesNothing)
{
    RecorderTestEnvironment environment;
    RecorderProbe recorder;

    recorder.cancel();
    const auto result = recorder.stop();

    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "not recording");
    EXPECT_EQ (result.file, juce::File());
    EXPECT_EQ (result.numChannels, 0);
    EXPECT_EQ (result.sampleRate, 0.0);
    EXPECT_EQ (result.numSamples, 0);
    EXPECT_EQ (recorder.deviceManager, nullptr);
    EXPECT_TRUE (environment.findRecordings().isEmpty());
}

TEST_F (JackRecorderTest, secondStartIsRefusedWhileTheFirstRecordingContinues)
{
    RecorderProbe recorder;
    ASSERT_EQ (recorder.start(), juce::String());
    ASSERT_TRUE (feed (0, 0));
    // 8192 frames is about 0.19 s at 44100 Hz.
    ASSERT_TRUE (recordFrames (recorder, 8192));

    const auto infoOfFirst = recorder.debugStartInfo;
    const auto filesOfFirst = environment.findRecordings();
    ASSERT_EQ (filesOfFirst.size(), 1);

    // A refused start must leave the first take's description and file untouched.
    EXPECT_EQ (recorder.start(), "already recording");
    EXPECT_EQ (recorder.debugStartInfo, infoOfFirst);
    EXPECT_EQ (environment.findRecordings(), filesOfFirst);
    // The refused start must not have halted the running take.
    EXPECT_TRUE (recordFrames (recorder, 8192)) << "the first recording stopped";

    const auto result = recorder.stop();
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.file, filesOfFirst[0]);

    const auto wav = readWav (result.file);
    EXPECT_EQ (wav.numFrames, result.numSamples);
    const auto match = matchSine (wav.firstChannel, firstFrequency, deviceRate);
    EXPECT_GE (match.signalFrames, 8192);
    EXPECT_TRUE (match.followsSine()) << match.breaks << " of " << match.signalFrames << " frames break the sine";
}

TEST_F (JackRecorderTest, cancelDeletesOnlyTheRunningRecording)
{
    RecorderProbe recorder;

    // A finished recording belongs to its caller: a later cancel with nothing running leaves it.
    ASSERT_EQ (recorder.start(), juce::String());
    ASSERT_TRUE (recordFrames (recorder, 2048));
    const auto finished = recorder.stop();
    ASSERT_TRUE (finished.ok) << finished.error;
    // Cancel here has nothing running, so it must not touch the finished file.
    recorder.cancel();
    EXPECT_TRUE (finished.file.existsAsFile());

    ASSERT_EQ (recorder.start(), juce::String());
    ASSERT_TRUE (recordFrames (recorder, 2048));
    auto running = environment.findRecordings();
    // The finished file is still in the folder, so removing it must leave exactly the running
    // take.
    running.removeFirstMatchingValue (finished.file);
    ASSERT_EQ (running.size(), 1);

    recorder.cancel();

    EXPECT_FALSE (running[0].exists());
    EXPECT_TRUE (finished.file.existsAsFile());
    EXPECT_EQ (recorder.deviceManager, nullptr);
    EXPECT_EQ (recorder.stop().error, "not recording");
}

TEST_F (JackRecorderTest, debugStartInfoDescribesTheDeviceAndOutlivesLaterFailures)
{
#if defined (__SANITIZE_THREAD__)
    GTEST_SKIP() << "JACK ends its client thread with pthread_cancel, whose unwinding ThreadSanitizer's runtime cannot pass";
#endif

    RecorderProbe recorder;
    // The rate and buffer size are the test server's 44100 Hz and 512-frame period; one input
    // channel is active.
    const juce::String line = "device=system type=JACK SR=44100 bufSize=512 activeInputCh=1 isOpen=yes isPlaying=yes";

    ASSERT_EQ (recorder.start(), juce::String());
    EXPECT_EQ (recorder.debugStartInfo, line);
    ASSERT_TRUE (recorder.stop().ok);

    source.reset();
    server->stop();

    // With the server gone the start fails, yet the description of the last successful start
    // stays.
    EXPECT_EQ (recorder.start(), "no device after initialise (type: )");
    EXPECT_EQ (recorder.debugStartInfo, line);
}

TEST_F (JackRecorderTest, recordingWhoseFileVanishedReportsNoData)
{
    RecorderProbe recorder;
    ASSERT_EQ (recorder.start(), juce::String());
    ASSERT_TRUE (recordFrames (recorder, 2048));

    const auto files = environment.findRecordings();
    ASSERT_EQ (files.size(), 1);
    // Deleted while the take runs, before stop().
    ASSERT_TRUE (files[0].deleteFile());

    const auto result = recorder.stop();

    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "recording produced no data");
    // Even without data the result still names the file and the format of the take.
    EXPECT_EQ (result.file, files[0]);
    EXPECT_EQ (result.numChannels, 1);
    EXPECT_EQ (result.sampleRate, deviceRate);
    // numSamples counts the frames written, although the file no longer holds them.
    EXPECT_GE (result.numSamples, 2048);
    EXPECT_EQ (recorder.deviceManager, nullptr);
    EXPECT_EQ (recorder.stop().error, "not recording");
}
