#include "JackRecorderTest.h"
#include "WavContents.h"
#include "Waiting.h"

#include "platform/PrivateFolder.h"
#include "common/StubDaw.h"
#include "processor/VexloProcessor.h"

#include <gtest/gtest.h>

// The recorder records its own device at the device's rate, whatever rate the host runs at.
TEST_F (JackRecorderTest, processorRecorderWritesFirstDeviceChannelAtDeviceRate)
{
    VexloProcessor processor;
    vexlo::test::useStubDaw (processor);
    processor.prepareToPlay (48000.0, 512);
    ASSERT_EQ (processor.sharedState.sampleRate.load(), 48000.0);

    auto& recorder = processor.recorder;
    const auto startedAt = juce::Time::getMillisecondCounterHiRes();
    ASSERT_EQ (recorder.start(), juce::String());

    // The device's second channel carries another sine, which must not reach the file. Its
    // input joins once JUCE's device has handled the new connection on the message thread.
    ASSERT_TRUE (feed (1, 1));
    pumpMessagesUntil ([] { return false; }, 300);
    ASSERT_TRUE (feed (0, 0));

    juce::Thread::sleep (2000);
    const auto result = recorder.stop();
    const auto elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - startedAt) / 1000.0;

    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.error, juce::String());
    EXPECT_EQ (result.file.getParentDirectory(), environment.getFolder().getChildFile ("Vexlo").getChildFile ("recordings"));
    EXPECT_TRUE (vexlo::isPrivateFolder (result.file.getParentDirectory())) << "the recordings folder is open to others";
    EXPECT_EQ (result.numChannels, 1);
    EXPECT_EQ (result.sampleRate, deviceRate);
    EXPECT_GE (result.numSamples, (juce::int64) (1.5 * deviceRate));
    EXPECT_LE (result.numSamples, (juce::int64) (elapsedSeconds * deviceRate) + 2 * JackServer::periodFrames);

    const auto wav = readWav (result.file);
    ASSERT_TRUE (wav.readable);
    EXPECT_EQ (wav.numChannels, 1);
    EXPECT_EQ (wav.bitsPerSample, 16);
    EXPECT_EQ (wav.sampleRate, deviceRate);
    EXPECT_EQ (wav.numFrames, result.numSamples);

    const auto match = matchSine (wav.firstChannel, firstFrequency, deviceRate);
    EXPECT_EQ (match.silenceBeforeOnset, 0.0f) << "something but the first channel's sine was recorded";
    EXPECT_GE (match.signalFrames, (juce::int64) (1.5 * deviceRate));
    EXPECT_TRUE (match.followsSine()) << match.breaks << " of " << match.signalFrames << " frames break the sine";
    EXPECT_NEAR (match.peak, firstAmplitude, 0.01f);
}
