/*
 * Drives the recording functions the way the page does and checks their JSON replies. Tests on a
 * JACK device start, record and stop a take, receiving it as Base64 WAV; cancel a take; and let a
 * small tmpfs fill up during recording. A further test starts without any device, and a last one
 * calls makeRecordingReply directly to check the size limit on the text sent to the page. keysOf
 * compares reply keys in order, and decodeWav parses the returned WAV bytes.
 */
#include "PageFunctions.h"

#include "recorder/JackRecorderTest.h"
#include "recorder/RecorderTestEnvironment.h"
#include "recorder/WavContents.h"

#include "editor/handlers/RecordingReply.h"
#include "processor/VexloProcessor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace vexlo::test
{
namespace
{
// Property names are returned in the object's stored order and the tests compare them as ordered
// lists, so key order is checked too; a non-object reply yields an empty list.
juce::StringArray keysOf (const juce::var& reply)
{
    juce::StringArray keys;

    if (auto* object = reply.getDynamicObject())
        for (const auto& property : object->getProperties())
            keys.add (property.name.toString());

    return keys;
}

// Defaults to unreadable with zero fields, which is what a failed parse returns.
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
    // The stream reads the block in place without copying it and is owned by the reader, which is
    // deleted before the bytes go out of scope.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (bytes, false), true));

    if (reader == nullptr)
        return {};

    return { true, (int) reader->numChannels, (int) reader->bitsPerSample, reader->sampleRate, reader->lengthInSamples };
}

/** A tmpfs of the given size mounted on a folder, unmounted when it goes. Mounting needs root,
    as the test machines run.
*/
class SmallDisk
{
public:
    // A mount failure is not thrown; it is kept as the strerror text for the test's assertion
    // message.
    SmallDisk (const juce::File& folder, int sizeKiB) : mountPoint (folder)
    {
        mountPoint.createDirectory();
        const auto options = "size=" + juce::String (sizeKiB) + "k,mode=0700";

        if (::mount ("tmpfs", mountPoint.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, options.toRawUTF8()) == 0)
            mounted = true;
        else
            error = std::strerror (errno);
    }

    ~SmallDisk()
    {
        if (mounted)
            ::umount2 (mountPoint.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    bool isMounted() const noexcept            { return mounted; }
    const juce::String& getError() const noexcept    { return error; }

private:
    juce::File mountPoint;
    bool mounted = false;
    juce::String error;
};

/** The answers of a call, once it has answered: "vexlo.recStart" answers from the recorder's
    device thread when the device streams or fails.
*/
AnswerRecorder answered (AnswerRecorder answers)
{
    // Waits for the recorder's own start deadline plus five seconds of margin before reporting a
    // missing answer.
    EXPECT_TRUE (answers.waitFor (1, VexloAudioRecorder::startDeadlineMs + 5000)) << "no answer";
    return answers;
}

// page is built from processor, so processor must be declared, and therefore constructed, first.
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
    const auto started = answered (page.call ("vexlo.recStart", { json (R"({"sampleRate": 96000})") }));
    // Exactly one answer, and its keys must be "ok" and "debugStartInfo" in that order.
    ASSERT_EQ (started.count(), 1);
    const auto startReply = started.first().value;
    ASSERT_TRUE ((bool) startReply["ok"]) << toJson (startReply);
    EXPECT_EQ (keysOf (startReply), juce::StringArray ({ "ok", "debugStartInfo" }));
    EXPECT_TRUE (startReply["debugStartInfo"].toString().contains ("SR=44100")) << toJson (startReply);

    // A second start while recording fails but repeats the first start's debugStartInfo unchanged.
    const auto again = answered (page.call ("vexlo.recStart"));
    EXPECT_EQ (toJson (again.first().value),
               toJson (json (R"({"ok": false, "error": "already recording", "debugStartInfo": )"
                             + juce::JSON::toString (startReply["debugStartInfo"]) + "}")));

    ASSERT_TRUE (feed (0, 0));
    juce::Thread::sleep (1000);

    // recStop answers before returning, so its single answer can be checked at once.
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
    // At least 80% of one second of frames must have arrived, which leaves slack for the device's
    // start.
    EXPECT_GT (wav.numFrames, (juce::int64) (0.8 * deviceRate));
    // For example, 44100 frames at 44100 Hz give exactly 1.0 s.
    EXPECT_DOUBLE_EQ ((double) reply["durationSec"], (double) wav.numFrames / deviceRate);

    // After the take is sent whole, its temporary file must be gone.
    EXPECT_TRUE (environment.findRecordings().isEmpty()) << "the recording was not deleted";

    // A stop with nothing recording still carries the three debug figures, set to zero.
    EXPECT_EQ (page.call ("vexlo.recStop").firstAsJson(),
               R"({"ok": false, "debugSamples": 0.0, "debugSR": 0.0, "debugFileSize": 0.0, "error": "not recording"})");
}

// Cancelling twice answers ok both times, and a stop afterwards finds nothing recording.
TEST_F (RecordingHandlers, cancelEndsTheRecordingAndThrowsTheFileAway)
{
    const auto started = answered (page.call ("vexlo.recStart"));
    ASSERT_TRUE ((bool) started.first().value["ok"]) << started.firstAsJson();
    juce::Thread::sleep (200);

    EXPECT_EQ (page.call ("vexlo.recCancel").firstAsJson(), R"({"ok": true})");
    EXPECT_TRUE (environment.findRecordings().isEmpty());
    EXPECT_EQ (page.call ("vexlo.recCancel").firstAsJson(), R"({"ok": true})");
    EXPECT_EQ (page.call ("vexlo.recStop").first().value["error"].toString(), "not recording");
}

// A disk that fills up while recording: the recording ends where the file stopped growing, the
// answer fails and names the file, which stays with a header that says what it holds, and the
// answer's figures are the file's.
TEST_F (RecordingHandlers, aDiskThatFillsUpEndsTheRecordingWithAnErrorNamingTheKeptFile)
{
    const auto diskFolder = environment.getFolder().getChildFile ("small-disk");
    // A 1024 KiB tmpfs is mounted over the temporary folder, so the recording's file lands on it.
    const SmallDisk disk (diskFolder, 1024);
    ASSERT_TRUE (disk.isMounted()) << "cannot mount a 1 MiB tmpfs on " << diskFolder.getFullPathName() << ": " << disk.getError();
    environment.setTemporaryFolder (diskFolder);

    // Room for about a second and a half of the device's audio.
    constexpr int roomBytes = 128 * 1024;
    // The filler takes all free space except 128 KiB, which at 2 bytes per mono 16-bit frame is
    // 65536 frames.
    juce::MemoryBlock filler ((size_t) (diskFolder.getBytesFreeOnVolume() - roomBytes), true);
    ASSERT_TRUE (diskFolder.getChildFile ("filler").replaceWithData (filler.getData(), filler.getSize()));

    const auto started = answered (page.call ("vexlo.recStart"));
    ASSERT_TRUE ((bool) started.first().value["ok"]) << started.firstAsJson();
    ASSERT_TRUE (feed (0, 0));

    const auto files = environment.findRecordings();
    ASSERT_EQ (files.size(), 1);
    const auto file = files[0];

    // Polls every 20 ms, for up to a minute, until the volume has no free space left.
    for (const auto deadline = juce::Time::getMillisecondCounter() + 60000;
         diskFolder.getBytesFreeOnVolume() > 0 && juce::Time::getMillisecondCounter() < deadline;)
        juce::Thread::sleep (20);

    ASSERT_EQ (diskFolder.getBytesFreeOnVolume(), 0) << "the recording never filled the disk";
    juce::Thread::sleep (500); // the device goes on delivering blocks that no longer fit

    const auto reply = page.call ("vexlo.recStop").first().value;

    EXPECT_EQ (keysOf (reply), juce::StringArray ({ "ok", "debugSamples", "debugSR", "debugFileSize", "error" }));
    EXPECT_FALSE ((bool) reply["ok"]);
    EXPECT_EQ (reply["error"].toString(), "cannot write temp file: " + file.getFullPathName() + " (No space left on device)");
    ASSERT_TRUE (file.existsAsFile()) << "the file cut short was not kept";

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto layout = readLayout (bytes);
    // A RIFF size must equal the file size minus its 8-byte RIFF header, and the data chunk must
    // end exactly where the file ends.
    EXPECT_EQ (layout.riffSize, (juce::int64) bytes.getSize() - 8);
    EXPECT_EQ (layout.dataStart + layout.dataSize, (juce::int64) bytes.getSize()) << "the header's data size is not what the file holds";

    const auto wav = readWav (file);
    ASSERT_TRUE (wav.readable);
    EXPECT_EQ (wav.numChannels, 1);
    EXPECT_EQ (wav.sampleRate, deviceRate);
    // Two bytes per frame: mono at 16 bits.
    EXPECT_EQ (2 * wav.numFrames, layout.dataSize);
    EXPECT_EQ ((double) reply["debugSamples"], (double) wav.numFrames);
    EXPECT_EQ ((double) reply["debugSR"], deviceRate);
    EXPECT_EQ ((double) reply["debugFileSize"], (double) bytes.getSize());
    // The bound is (131072 - 16384) / 2 = 57344 frames, so up to 16 KiB of the room may go unused.
    EXPECT_GT (wav.numFrames, (juce::int64) (roomBytes - 4 * 4096) / 2) << "the file holds less than the disk took";

    // What the file holds is the recording up to where the disk filled.
    const auto match = matchSine (wav.firstChannel, firstFrequency, deviceRate);
    EXPECT_GT (match.signalFrames, 0);
    EXPECT_TRUE (match.followsSine()) << match.breaks << " of " << match.signalFrames << " frames break the sine";

    EXPECT_EQ (page.call ("vexlo.recStop").first().value["error"].toString(), "not recording");
}

TEST (RecordingHandlersWithoutDevice, failedStartAnswersTheRecordersReasonAndTheLastDiagnosticLine)
{
    // With no device available, recStart must still answer, this time with the failure.
    RecorderTestEnvironment environment; // no JACK server, no ALSA device
    VexloProcessor processor;
    PageFunctions page { processor };

    const auto reply = answered (page.call ("vexlo.recStart")).first().value;
    EXPECT_FALSE ((bool) reply["ok"]);
    EXPECT_EQ (keysOf (reply), juce::StringArray ({ "ok", "error", "debugStartInfo" }));
    // Either prefix is accepted because the start can fail while initialising or find no device
    // afterwards.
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

    // 7 bytes encode to ceil(7 / 3) * 4 = 12 Base64 characters, so a limit of 11 refuses the take
    // and a limit of 12 sends it.
    for (const auto& [maximumText, sent] : { std::pair<juce::int64, bool> { 11, false }, { 12, true } })
    {
        // The file is rewritten on each pass because the pass that sends the take deletes it.
        ASSERT_TRUE (file.replaceWithData ("RIFFWAV", 7));   // 7 bytes: 12 characters of Base64

        RecordingResult result;
        result.ok = true;
        result.file = file;
        result.sampleRate = 48000.0;
        result.numSamples = 1;

        const auto reply = makeRecordingReply (result, maximumText);

        EXPECT_EQ (static_cast<bool> (reply["ok"]), sent) << maximumText;
        // A refused take keeps its file and names it in the error; a sent one deletes it.
        EXPECT_EQ (file.existsAsFile(), ! sent) << maximumText;

        if (sent)
            EXPECT_EQ (reply["wavBase64"].toString(), "UklGRldBVg==");
        else
            EXPECT_TRUE (reply["error"].toString().contains (file.getFullPathName())) << reply["error"].toString();
    }
}
} // namespace vexlo::test
