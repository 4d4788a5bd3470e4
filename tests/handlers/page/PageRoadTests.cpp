// The page drives the plug-in end to end: the host tool opens the real plug-in's editor under
// Xvfb on a page from the development server (port 3001) that uses JUCE's page library, with
// the PTSL simulator standing in for Pro Tools (port 31416), an S3-compatible store for the
// uploads and a JACK server with its dummy backend as the recording device.

#include "editor/support/TemporaryHome.h"
#include "editor/support/TestDisplay.h"
#include "editor/support/TestProcess.h"
#include "common/PtslSimulator.h"
#include "recorder/JackServer.h"
#include "recorder/JackTestClient.h"
#include "recorder/RecorderTestEnvironment.h"

#include "daw/PtslCommand.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace vexlo::test
{
namespace
{
// Fixed ports used by the development server and the PTSL simulator. Runs on the same machine can
// collide on them, hence the retry loops in SetUp.
constexpr int devServerPort = 3001;
constexpr int proToolsPort = 31416;
// The reference track is written with this length. The bounce length goes to the page in the
// settings and comes back as the export's durationSec.
constexpr double trackSeconds = 3.0;
constexpr double bounceSeconds = 8.0;

juce::File handlersTestsFolder()
{
    // VEXLO_SOURCE_DIR is supplied at build time, so the test finds the page server script in the
    // source tree.
    return juce::File (VEXLO_SOURCE_DIR).getChildFile ("tests/handlers");
}

void writeTrack (const juce::File& file, double seconds)
{
    juce::WavAudioFormat wav;
    // Deletes the old file first, because a JUCE file output stream writes after any existing
    // content.
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), 44100.0, 2, 16, {}, 0));
    juce::AudioBuffer<float> tone (2, (int) (seconds * 44100.0));

    // Both channels get the same sine with amplitude 0.25 and 0.05 radians per sample. For
    // example, 3.0 s gives 132300 frames.
    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            tone.setSample (channel, i, 0.25f * std::sin ((float) i * 0.05f));

    // The writer goes out of scope right after this, which finishes the WAV header.
    writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
}

juce::var readReport (const juce::File& reports, const juce::String& name)
{
    const auto file = reports.getChildFile (name + ".json");
    // A missing report yields a void var, so callers can keep polling with isObject until the page
    // writes the file.
    return file.existsAsFile() ? juce::JSON::parse (file) : juce::var();
}

juce::String describe (const juce::var& value)
{
    return juce::JSON::toString (value, true);
}

/** The answers of one function, in call order. */
juce::Array<juce::var> answersOf (const juce::var& road, const juce::String& name)
{
    juce::Array<juce::var> answers;

    // road.calls maps each function name to an array of call records. A name with no record gives
    // an empty list, which the "was not called" check catches.
    if (auto* calls = road["calls"][juce::Identifier (name)].getArray())
        for (const auto& call : *calls)
            answers.add (call["answer"]);

    return answers;
}

class PageRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        display = TestDisplay::forThisProcess();
        ASSERT_NE (display, nullptr) << "no X server";

        // The stored environment "dev" is what the page's first getEnv answer must echo later.
        home.storeEnv ("dev");
        work = home.getFolder().getChildFile ("road");
        tracks = work.getChildFile ("tracks");
        reports = work.getChildFile ("reports");
        tracks.createDirectory();
        writeTrack (tracks.getChildFile ("track.wav"), trackSeconds);
        writeTrack (tracks.getChildFile ("next.wav"), 1.0);

        // The JACK log is printed if the server fails to come up, since that is the only clue to
        // the cause.
        jack = std::make_unique<JackServer> (audio.getJackServerName(), 2, work.getChildFile ("jackd.log"));
        ASSERT_TRUE (jack->isReady()) << work.getChildFile ("jackd.log").loadFileAsString();
        source = std::make_unique<JackTestClient> (audio.getJackServerName(), "vexlo-road-source");
        // The sine amplitude of 0.5 is what the recording checks later expect as the peak.
        source->addSineOutput (1000.0, 0.5f);
        ASSERT_TRUE (source->activate());

        // Both ports are fixed and other test runs on this machine may hold them for a while.
        for (int attempt = 0; attempt < 120 && (daw == nullptr || ! daw->isRunning()); ++attempt)
        {
            // Sleeps only between attempts, so the first try is immediate. 120 attempts at about a
            // second each wait roughly two minutes for the port to free up.
            if (daw != nullptr)
                juce::Thread::sleep (1000);

            // Assigning a new simulator destroys the previous one that failed to start.
            daw = std::make_unique<PtslSimulator> (proToolsPort);
        }

        ASSERT_TRUE (daw->isRunning()) << "port " << proToolsPort << " stayed taken";

        // The DAW takes its time over each marker, so markers can still be queued when the window closes.
        juce::DynamicObject::Ptr slowMarkers (new juce::DynamicObject());
        // Each createMarker command is answered only after 400 ms, so the page's later markers
        // pile up in the queue and are still pending when the window closes.
        slowMarkers->setProperty ("command", (int) PtslCommand::createMarker);
        slowMarkers->setProperty ("delay_ms", 400);
        daw->setRules (juce::Array<juce::var> { juce::var (slowMarkers.get()) });

        const TestProcess::Setup serverSetup {
            { "node", handlersTestsFolder().getChildFile ("page/page-server.js").getFullPathName().toStdString(),
              "--port", std::to_string (devServerPort),
              "--folder", work.getFullPathName().toStdString(),
              "--tracks", tracks.getFullPathName().toStdString(),
              "--settings", work.getChildFile ("settings.json").getFullPathName().toStdString() },
            {}, work.getChildFile ("server.out"), work.getChildFile ("server.err") };

        // The server ends at once when its port is taken.
        const auto ready = work.getChildFile ("ready.json");

        // Stops as soon as the server has written ready.json. An attempt whose server exited
        // early, with its port taken, is retried after a one-second pause.
        for (int attempt = 0; attempt < 120 && ! ready.existsAsFile(); ++attempt)
        {
            if (server != nullptr)
                juce::Thread::sleep (1000);

            server = std::make_unique<TestProcess> (serverSetup);
            // waitForExit(0) returning zero or more means the process has already ended. That cuts
            // the 30 s wait short instead of waiting on a server that will never be ready.
            waitUntil ([&] { return ready.existsAsFile() || server->waitForExit (0) >= 0; }, 30000);
        }

        ASSERT_TRUE (ready.existsAsFile()) << work.getChildFile ("server.err").loadFileAsString();
    }

    void TearDown() override
    {
        // Tears down in dependency order: the host before the page server and DAW it talks to, and
        // the JACK client before the JACK server.
        host.reset();
        server.reset();
        daw.reset();
        source.reset();
        jack.reset();
    }

    juce::File exportFolder() const { return work.getChildFile ("bounces"); }

    // Writes settings.json at the path passed to the page server with --settings, then starts the
    // host with the editor open. The editor closes when closeFile appears or after 300 s.
    void startHost (bool minuteOfRecording)
    {
        const auto origin = "http://127.0.0.1:" + juce::String (devServerPort);
        juce::DynamicObject::Ptr settings (new juce::DynamicObject());
        settings->setProperty ("trackUrl", origin + "/tracks/track.wav");
        settings->setProperty ("nextTrackUrl", origin + "/tracks/next.wav");
        settings->setProperty ("trackSeconds", trackSeconds);
        settings->setProperty ("bounceSeconds", bounceSeconds);
        settings->setProperty ("exportFolder", exportFolder().getFullPathName());
        // Selects the page's one-minute recording run instead of the full function road.
        settings->setProperty ("minuteOfRecording", minuteOfRecording);
        work.getChildFile ("settings.json").replaceWithText (juce::JSON::toString (juce::var (settings.get())));

        host = std::make_unique<TestProcess> (TestProcess::Setup {
            // A host standing still pushes no event by itself: the upload progress reaches the
            // page only because "vexlo.getTransport" makes the next tick push everything again.
            { juce::String (VEXLO_BIN_DIR "/vexlo-host").toStdString(), "--bundle", VEXLO_VST3_BUNDLE, "--stopped", "--tempo", "93.5", "--signature", "7/8",
              "--editor", "--editor-seconds", "300", "--editor-until", closeFile().getFullPathName().toStdString() },
            {}, work.getChildFile ("host.out"), work.getChildFile ("host.err") });
        ASSERT_TRUE (host->started());
    }

    juce::File closeFile() const { return work.getChildFile ("close-editor"); }

    /** Feeds the source's sine into the recorder's device input once the recorder has opened it. */
    bool feedRecorder()
    {
        juce::String recorderInput;

        if (! waitUntil ([&]
                         {
                             // Whatever is connected to system:capture_1 belongs to the recorder's
                             // client. The client part before the colon gets ":in_1" appended, so
                             // a connection "rec:x" gives "rec:in_1".
                             const auto connections = source->getConnections ("system:capture_1");
                             recorderInput = connections.isEmpty() ? juce::String()
                                                                   : connections[0].upToFirstOccurrenceOf (":", false, false) + ":in_1";
                             return recorderInput.isNotEmpty();
                         }, 10000))
            return false;

        // Connects the source's first sine output to that input, which makes the recording carry
        // the 0.5 sine.
        return source->connect (source->getOutputName (0), recorderInput);
    }

    /** What the host and the development server said, for failure messages. */
    juce::String hostOutput() const
    {
        // Puts the page server's error output under "requests:" after the host's own output, so
        // one failure message shows both sides.
        return work.getChildFile ("host.err").loadFileAsString() + work.getChildFile ("host.out").loadFileAsString()
             + "\nrequests:\n" + work.getChildFile ("server.err").loadFileAsString();
    }

    // Declared first, so it is constructed before the JACK server that uses its server name.
    RecorderTestEnvironment audio; // the recorder's device is the JACK server below, never a sound card
    TemporaryHome home;
    TestDisplay* display = nullptr;
    juce::File work, tracks, reports;
    std::unique_ptr<JackServer> jack;
    std::unique_ptr<JackTestClient> source;
    std::unique_ptr<PtslSimulator> daw;
    std::unique_ptr<TestProcess> server, host;
};

TEST_F (PageRoad, everyFunctionFromExportToCleanUpTrackAndRecording)
{
    startHost (false);

    // Waits for whichever comes first: the recording report, meaning the recorder is waiting for
    // input, or the road report, meaning the run ended early. Only the first case needs feeding.
    ASSERT_TRUE (waitUntil ([this] { return readReport (reports, "recording").isObject() || readReport (reports, "road").isObject(); }, 180000))
        << hostOutput();
    ASSERT_FALSE (readReport (reports, "road").hasProperty ("error")) << describe (readReport (reports, "road")) << "\n" << hostOutput();
    // The recorder's input exists only once recording has begun, so the sine is connected here
    // rather than in SetUp.
    EXPECT_TRUE (feedRecorder());

    ASSERT_TRUE (waitUntil ([this] { return readReport (reports, "road").isObject(); }, 60000)) << hostOutput();
    const auto road = readReport (reports, "road");
    ASSERT_FALSE (road.hasProperty ("error")) << road["error"].toString() << "\n" << describe (road["calls"]);

    // All 31 functions are published to the page, and the page called each of them.
    const juce::StringArray expectedNames {
        "vexlo.openExternal", "vexlo.getEnv", "vexlo.setEnv", "dawGetPluginInfo", "dawGetSessionName",
        "dawGetStatus", "dawGetTransportPosition", "dawTogglePlay", "dawSeek", "vexlo.setTrackData",
        "vexlo.prefetch", "vexlo.seekTo", "vexlo.setPlayMode", "vexlo.setReferenceGain", "vexlo.unload",
        "vexlo.setRange", "vexlo.toggleLoop", "vexlo.clearRange", "vexlo.exportFromDaw", "vexlo.uploadBlock",
        "vexlo.cleanupTemp", "vexlo.recStart", "vexlo.recStop", "vexlo.recCancel", "vexlo.getTransport",
        "vexlo.getSessionTempo", "vexlo.resizeEditor", "vexlo.setEditorBgColor", "vexlo.listMarkers",
        "vexlo.createMarkers", "vexlo.clearMarkers" };

    juce::StringArray published;

    for (const auto& name : *road["functions"].getArray())
        published.add (name.toString());

    // Sorts copies of both lists and compares them whole. Any missing, extra or duplicated
    // function name fails the check.
    auto sortedExpected = expectedNames;
    published.sort (false);
    sortedExpected.sort (false);
    EXPECT_EQ (published, sortedExpected);

    for (const auto& name : expectedNames)
        EXPECT_FALSE (answersOf (road, name).isEmpty()) << name << " was not called";

    // Answers given at once.
    EXPECT_EQ (answersOf (road, "vexlo.getEnv")[0]["env"].toString(), "dev");
    EXPECT_EQ (describe (answersOf (road, "dawGetPluginInfo")[0]), R"({"format": "VST3", "hosted": true, "version": "1.0.4"})");
    EXPECT_EQ (describe (answersOf (road, "vexlo.setEnv")[0]), R"({"ok": false, "error": "invalid_env"})");
    EXPECT_EQ (describe (answersOf (road, "vexlo.openExternal")[0]), R"({"ok": false})");
    EXPECT_EQ (describe (answersOf (road, "vexlo.getSessionTempo")[0]), R"({"bpm": 93.5, "timeSigNumerator": 7, "timeSigDenominator": 8})")
        << "the VST3 module reports the host's own tempo, never scaled by tick rates";

    // The DAW's answers, from the simulator through the worker.
    EXPECT_TRUE ((bool) answersOf (road, "dawGetStatus")[0]["connected"]);
    EXPECT_TRUE ((bool) answersOf (road, "dawGetSessionName")[0]["ok"]);
    EXPECT_EQ (answersOf (road, "dawSeek")[0]["timecode"].toString(), "00:01:01:12");
    // The first createMarkers call created nothing and the second created three, the three earlier
    // markers counted at the end.
    EXPECT_EQ (describe (answersOf (road, "vexlo.createMarkers")[0]), R"({"ok": true, "created": 0})");
    EXPECT_EQ (describe (answersOf (road, "vexlo.createMarkers")[1]), R"({"ok": true, "created": 3})");
    EXPECT_TRUE ((bool) answersOf (road, "vexlo.listMarkers")[0]["ok"]);
    EXPECT_TRUE (answersOf (road, "vexlo.listMarkers")[0]["body"].toString().contains ("Chorus"));

    // These answers carry only an ok flag, which must be true on each function's first call.
    for (auto* name : { "dawTogglePlay", "vexlo.seekTo", "vexlo.setRange", "vexlo.clearRange", "vexlo.toggleLoop", "vexlo.clearMarkers" })
        EXPECT_TRUE ((bool) answersOf (road, name)[0]["ok"]) << name << " " << describe (answersOf (road, name)[0]);

    // Export, every block uploaded with its progress seen by the page, clean-up.
    const auto bounce = answersOf (road, "vexlo.exportFromDaw")[0];
    EXPECT_TRUE ((bool) bounce["ok"]) << describe (bounce);
    EXPECT_NEAR ((double) bounce["durationSec"], bounceSeconds, 0.01);
    // Three uploaded blocks give three progress entries. The last entry, [size, size], shows the
    // whole bounced file was reported as sent.
    EXPECT_EQ (answersOf (road, "vexlo.uploadBlock").size(), 3);
    EXPECT_EQ (road["progressSeen"].size(), 3);
    EXPECT_EQ (describe (road["progressSeen"][2]), "[" + bounce["size"].toString() + ", " + bounce["size"].toString() + "]");
    EXPECT_EQ ((int) road["upload"]["status"], 200);
    EXPECT_EQ (road["upload"]["size"].toString(), bounce["size"].toString());
    EXPECT_TRUE ((bool) road["upload"]["sameAsBounce"]) << "the stored object differs from the bounced file";
    EXPECT_EQ (describe (answersOf (road, "vexlo.cleanupTemp")[0]), R"({"ok": true})");
    // After cleanupTemp, the bounce's temporary file must no longer exist on disk.
    EXPECT_FALSE (juce::File (bounce["tempPath"].toString()).exists());

    // The reference track reached the ready state and its own duration arrived.
    EXPECT_EQ (describe (answersOf (road, "vexlo.setTrackData")[0]), R"({"ok": true})");
    EXPECT_EQ (describe (answersOf (road, "vexlo.unload")[0]), R"({"ok": true})");
    // The transport the page read back is in mode 1.
    EXPECT_EQ ((int) road["transport"]["mode"], 1);

    // One second of recording, received whole and decoded by the page.
    const auto stopped = answersOf (road, "vexlo.recStop")[0];
    const auto wav = road["recording"];
    EXPECT_TRUE ((bool) stopped["ok"]) << describe (stopped);
    // A RIFF/WAVE header with format tag 1 is uncompressed PCM. The page decoded a mono 16-bit
    // file.
    EXPECT_EQ (wav["riff"].toString() + wav["wave"].toString(), "RIFFWAVE");
    EXPECT_EQ ((int) wav["format"], 1);
    EXPECT_EQ ((int) wav["channels"], 1);
    EXPECT_EQ ((int) wav["bitsPerSample"], 16);
    EXPECT_EQ ((double) wav["sampleRate"], (double) stopped["sampleRate"]);
    // The recording runs at the JACK server's rate, and the page's frame and byte counts must
    // match the recorder's own figures.
    EXPECT_EQ ((double) wav["sampleRate"], (double) JackServer::sampleRate);
    EXPECT_EQ ((double) wav["frames"], (double) stopped["numSamples"]);
    EXPECT_EQ ((double) wav["bytes"], (double) stopped["debugFileSize"]);
    EXPECT_NEAR ((double) stopped["durationSec"], 1.0, 0.3);
    // The source's amplitude of 0.5 must come through the recorder within 0.02.
    EXPECT_NEAR ((double) wav["peak"], 0.5, 0.02) << "the recorder's input did not carry the sine";

    // Close the window while the page's late markers are still queued for the DAW.
    ASSERT_TRUE (waitUntil ([this] { return readReport (reports, "closing").isObject(); }, 30000));
    // Creating this file is the signal given with --editor-until, and it makes the host close the
    // editor.
    closeFile().create();
    EXPECT_EQ (host->waitForExit (30000), 0) << hostOutput();
    // A lateMarkers report would mean the page got answers to markers sent after the closing
    // report.
    EXPECT_FALSE (readReport (reports, "lateMarkers").isObject()) << "the late markers were answered";

    int markersCreated = 0;

    // Counts only createMarker commands among all the requests the simulator received.
    for (const auto& request : daw->requests())
        markersCreated += (int) request["command"] == (int) PtslCommand::createMarker ? 1 : 0;

    // The bound is the total that, per the failure message, would mean every late marker was
    // delivered. With 400 ms per marker, closing the window must cut the queue short.
    EXPECT_LT (markersCreated, 3 + 20) << "every late marker reached the DAW before the window closed";
}

TEST_F (PageRoad, aMinuteOfRecordingReachesThePageWhole)
{
    startHost (true);

    // Allows 60 s for recording to start here, then 180 s below for the minute-long run to finish
    // and be decoded.
    ASSERT_TRUE (waitUntil ([this] { return readReport (reports, "recording").isObject() || readReport (reports, "minute").isObject(); }, 60000))
        << hostOutput();
    ASSERT_FALSE (readReport (reports, "minute").hasProperty ("error")) << describe (readReport (reports, "minute")) << "\n" << hostOutput();
    EXPECT_TRUE (feedRecorder());

    ASSERT_TRUE (waitUntil ([this] { return readReport (reports, "minute").isObject(); }, 180000)) << hostOutput();
    const auto minute = readReport (reports, "minute");
    ASSERT_FALSE (minute.hasProperty ("error")) << minute["error"].toString();

    const auto stopped = answersOf (minute, "vexlo.recStop")[0];
    const auto wav = minute["recording"];
    ASSERT_TRUE ((bool) stopped["ok"]) << describe (stopped);

    // Every character of the Base64 text arrived: the page decoded the whole file from it.
    const auto fileBytes = (juce::int64) (double) stopped["debugFileSize"];
    // Writes both figures into the test's XML result as named properties.
    RecordProperty ("base64Characters", wav["base64Length"].toString().toStdString());
    RecordProperty ("recordedSeconds", stopped["durationSec"].toString().toStdString());
    // Padded Base64 takes 4 characters per started group of 3 bytes. For example, 10 bytes give 4
    // * (12 / 3) = 16 characters. A shorter text means part of it was lost.
    EXPECT_EQ ((juce::int64) (double) wav["base64Length"], 4 * ((fileBytes + 2) / 3));
    EXPECT_EQ ((juce::int64) (double) wav["bytes"], fileBytes);
    EXPECT_EQ ((double) wav["frames"], (double) stopped["numSamples"]);
    // More than 59 s shows the recording really ran for about a minute.
    EXPECT_GT ((double) stopped["durationSec"], 59.0);
    EXPECT_NEAR ((double) wav["peak"], 0.5, 0.02);

    ASSERT_TRUE (waitUntil ([this] { return readReport (reports, "closing").isObject(); }, 30000));
    closeFile().create();
    EXPECT_EQ (host->waitForExit (30000), 0) << hostOutput();
}

} // namespace
} // namespace vexlo::test
