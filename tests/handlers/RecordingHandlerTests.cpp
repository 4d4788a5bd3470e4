#include "PageFunctions.h"

#include "recorder/JackRecorderTest.h"
#include "recorder/RecorderTestEnvironment.h"

#include "editor/handlers/RecordingReply.h"
#include "processor/VexloProcessor.h"

#include <gtest/gtest.h>

namespace vexlo::test
{
namespace
{
juce::StringArray keysOf (const juce::var& reply)
{
    juce::StringArray keys;

    if (auto* object = reply.getDynamicObject())
        for (const auto& property : object->getProperties())
            keys.add (property.name.toString());

    return keys;
}

struct DecodedWav
{
    bool readable = false;
    int numChannels = 0, bitsPerSample = 0;
    double sampleRate = 0.0;
    juce::int64 numFrames = 0;
};

DecodedWav decodeWav (const juce::MemoryBlock& bytes)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (bytes, false), true));

    if (reader == nullptr)
        return {};

    return { true, (int) reader->numChannels, (int) reader->bitsPerSample, reader->sampleRate, reader->lengthInSamples };
}

class RecordingHandlers : public JackRecorderTest
{
protected:
    VexloProcessor processor;
    PageFunctions page { processor };
};

TEST_F (RecordingHandlers, recordOneSecondAndReceiveTheWholeFileAsBase64)
{
#if defined (__SANITIZE_THREAD__)
    // The minute-long page test records through the same path under ThreadSanitizer.
    GTEST_SKIP() << "under ThreadSanitizer the device's first blocks arrive about a second late, so a one-second take is nearly empty";
#endif

    // An argument asking for another rate changes nothing: the device's own rate is used.
    const auto started = page.call ("vexlo.recStart", { json (R"({"sampleRate": 96000})") });
    ASSERT_EQ (started.count(), 1);
    const auto startReply = started.first().value;
    ASSERT_TRUE ((bool) startReply["ok"]) << toJson (startReply);
    EXPECT_EQ (keysOf (startReply), juce::StringArray ({ "ok", "debugStartInfo" }));
    EXPECT_TRUE (startReply["debugStartInfo"].toString().contains ("SR=44100")) << toJson (startReply);

    const auto again = page.call ("vexlo.recStart");
    EXPECT_EQ (toJson (again.first().value),
               toJson (json (R"({"ok": false, "error": "already recording", "debugStartInfo": )"
                             + juce::JSON::toString (startReply["debugStartInfo"]) + "}")));

    ASSERT_TRUE (feed (0, 0));
    juce::Thread::sleep (1000);

    const auto stopped = page.call ("vexlo.recStop");
    ASSERT_EQ (stopped.count(), 1);
    const auto reply = stopped.first().value;
    ASSERT_TRUE ((bool) reply["ok"]) << toJson (reply);
    EXPECT_EQ (keysOf (reply), juce::StringArray ({ "ok", "debugSamples", "debugSR", "debugFileSize",
                                                    "wavBase64", "sampleRate", "numSamples", "durationSec" }));

    for (auto* key : { "debugSamples", "debugSR", "debugFileSize", "sampleRate", "numSamples", "durationSec" })
        EXPECT_TRUE (reply[key].isDouble()) << key;

    juce::MemoryOutputStream decoded;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, reply["wavBase64"].toString()));
    const auto wav = decodeWav (decoded.getMemoryBlock());

    ASSERT_TRUE (wav.readable);
    EXPECT_EQ (wav.numChannels, 1);
    EXPECT_EQ (wav.bitsPerSample, 16);
    EXPECT_EQ (wav.sampleRate, (double) reply["sampleRate"]);
    EXPECT_EQ (wav.sampleRate, deviceRate);
    EXPECT_EQ ((double) wav.numFrames, (double) reply["numSamples"]);
    EXPECT_EQ ((double) reply["debugSamples"], (double) reply["numSamples"]);
    EXPECT_EQ ((double) reply["debugFileSize"], (double) decoded.getDataSize());
    EXPECT_GT (wav.numFrames, (juce::int64) (0.8 * deviceRate));
    EXPECT_DOUBLE_EQ ((double) reply["durationSec"], (double) wav.numFrames / deviceRate);

    EXPECT_TRUE (environment.findRecordings().isEmpty()) << "the recording was not deleted";

    EXPECT_EQ (page.call ("vexlo.recStop").firstAsJson(),
               R"({"ok": false, "debugSamples": 0.0, "debugSR": 0.0, "debugFileSize": 0.0, "error": "not recording"})");
}

TEST_F (RecordingHandlers, cancelEndsTheRecordingAndThrowsTheFileAway)
{
    const auto started = page.call ("vexlo.recStart");
    ASSERT_TRUE ((bool) started.first().value["ok"]) << started.firstAsJson();
    juce::Thread::sleep (200);

    EXPECT_EQ (page.call ("vexlo.recCancel").firstAsJson(), R"({"ok": true})");
    EXPECT_TRUE (environment.findRecordings().isEmpty());
    EXPECT_EQ (page.call ("vexlo.recCancel").firstAsJson(), R"({"ok": true})");
    EXPECT_EQ (page.call ("vexlo.recStop").first().value["error"].toString(), "not recording");
}

TEST (RecordingHandlersWithoutDevice, failedStartAnswersTheRecordersReasonAndTheLastDiagnosticLine)
{
    RecorderTestEnvironment environment; // no JACK server, no ALSA device
    VexloProcessor processor;
    PageFunctions page { processor };

    const auto reply = page.call ("vexlo.recStart").first().value;
    EXPECT_FALSE ((bool) reply["ok"]);
    EXPECT_EQ (keysOf (reply), juce::StringArray ({ "ok", "error", "debugStartInfo" }));
    EXPECT_TRUE (reply["error"].toString().startsWith ("initialise failed: ")
                 || reply["error"].toString().startsWith ("no device after initialise (type: ")) << toJson (reply);
    EXPECT_EQ (reply["debugStartInfo"].toString(), processor.recorder.debugStartInfo);

    EXPECT_EQ (page.call ("vexlo.recStop").firstAsJson(),
               R"({"ok": false, "debugSamples": 0.0, "debugSR": 0.0, "debugFileSize": 0.0, "error": "not recording"})");
    EXPECT_EQ (page.call ("vexlo.recCancel").firstAsJson(), R"({"ok": true})");
}

} // namespace
} // namespace vexlo::test

namespace vexlo::test
{
// A take whose text cannot reach the page is never thrown away: the answer fails, names the file,
// and the file stays. One byte less and the same take is answered whole and the file goes.
TEST (RecordingReplyLimit, ARecordingTooLongToSendIsKeptAndNamedInsteadOfDeleted)
{
    const juce::TemporaryFile temporary (".wav");
    const auto file = temporary.getFile();

    for (const auto& [maximumText, sent] : { std::pair<juce::int64, bool> { 11, false }, { 12, true } })
    {
        ASSERT_TRUE (file.replaceWithData ("RIFFWAV", 7));   // 7 bytes: 12 characters of Base64

        RecordingResult result;
        result.ok = true;
        result.file = file;
        result.sampleRate = 48000.0;
        result.numSamples = 1;

        const auto reply = makeRecordingReply (result, maximumText);

        EXPECT_EQ (static_cast<bool> (reply["ok"]), sent) << maximumText;
        EXPECT_EQ (file.existsAsFile(), ! sent) << maximumText;

        if (sent)
            EXPECT_EQ (reply["wavBase64"].toString(), "UklGRldBVg==");
        else
            EXPECT_TRUE (reply["error"].toString().contains (file.getFullPathName())) << reply["error"].toString();
    }
}
} // namespace vexlo::test
