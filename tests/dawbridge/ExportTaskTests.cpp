// Export from the DAW end to end: the simulator bounces into a folder and the task finds,
// settles and measures the file it wrote.

#include "common/FakeDawAdapter.h"
#include "SimulatedDaw.h"

#include "daw/tasks/BounceRequest.h"
#include "daw/tasks/ExportFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace vexlo::test
{

namespace
{
    // Each test gets its own export folder, root/Vexlo/exports, under a temporary file's path. The
    // folder is not created here, which lets the not-connected test check that an export attempt
    // did not create it. root is initialized from folderName and folder from root, so these
    // members must stay in this declaration order.
    struct DawExport : public SimulatedDaw
    {
        juce::TemporaryFile folderName;
        juce::File root = folderName.getFile();
        juce::File folder = root.getChildFile ("Vexlo").getChildFile ("exports");

        // Removes everything bounced under root, including the Vexlo subtree, so no output
        // outlives the test.
        ~DawExport() override    { root.deleteRecursively(); }

        // A 1.5 s range (0 to 1.5) at 48 kHz, named "mix"; every duration check below compares
        // against this 1.5.
        ExportRequest request (const juce::String& fileType = "wav") const
        {
            ExportRequest r;
            r.fileType = fileType;
            r.fileName = "mix";
            r.directory = folder.getFullPathName();
            r.sampleRate = 48000;
            r.startSeconds = 0.0;
            r.endSeconds = 1.5;
            return r;
        }

        juce::var exportMix (const ExportRequest& r)
        {
            // Routes the completion through the fixture's call helper with 30000 as its wait, so
            // even a slow bounce or a file still settling fits.
            return call ([&] (auto done) { bridge->exportFromDaw (r, done); }, 30000);
        }
    };
}

TEST_F (DawExport, BouncesIntoANewFolderAndAnswersPathSizeAndDuration)
{
    const auto r = request();
    const auto reply = exportMix (r);

    // The reply keys must appear exactly and in this order; a success reply carries no error or
    // kind.
    EXPECT_EQ (keysOf (reply), juce::StringArray ({ "ok", "tempPath", "size", "durationSec" }));
    ASSERT_TRUE (static_cast<bool> (reply["ok"]));

    const juce::File written (reply["tempPath"].toString());
    // The request asked for "mix" but the simulator wrote Mix_01.wav, so the bridge must find the
    // file it wrote rather than build the path from fileName.
    EXPECT_EQ (written, folder.getChildFile ("Mix_01.wav"));
    EXPECT_TRUE (reply["size"].isInt64());
    EXPECT_EQ (static_cast<juce::int64> (reply["size"]), written.getSize());
    EXPECT_NEAR (static_cast<double> (reply["durationSec"]), 1.5, 1.0e-6);

    // Pro Tools received the request tree as text, exactly.
    const auto sent = simulator.requests (PtslCommand::exportMix);
    ASSERT_EQ (sent.size(), 1);
    // The request sent is compared as JSON text with makeBounceRequest for the same request and
    // folder, so any change in field order or values breaks this.
    EXPECT_EQ (sent[0]["body"].toString(), juce::JSON::toString (makeBounceRequest (r, folder)));
}

TEST_F (DawExport, MeasuresAiffAndFindsAnOverwrittenFile)
{
    const auto aiff = exportMix (request ("aiff"));
    ASSERT_TRUE (static_cast<bool> (aiff["ok"]));
    // For aiff the file found carries the .aif extension.
    EXPECT_EQ (juce::File (aiff["tempPath"].toString()).getFileName(), "Mix_01.aif");
    EXPECT_NEAR (static_cast<double> (aiff["durationSec"]), 1.5, 1.0e-6);

    // An old mix.wav that the bounce rewrites is not new, but fresh.
    folder.getChildFile ("mix.wav").replaceWithText ("old");
    // Backdating the old file by two minutes separates "existed before" from "written by this
    // bounce"; the bridge must accept a pre-existing name if the file is freshly written.
    folder.getChildFile ("mix.wav").setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (2));
    simulator.setRules (juce::Array<juce::var> { rule (28, { { "output_name", "mix.wav" } }) });

    const auto overwritten = exportMix (request());
    ASSERT_TRUE (static_cast<bool> (overwritten["ok"])) << juce::JSON::toString (overwritten, true);
    EXPECT_EQ (juce::File (overwritten["tempPath"].toString()).getFileName(), "mix.wav");
    EXPECT_NEAR (static_cast<double> (overwritten["durationSec"]), 1.5, 1.0e-6);
}

TEST_F (DawExport, WaitsForAGrowingFileToSettle)
{
    // With the "grow" rule the simulator's bounce grows the file over time, so an early
    // measurement would give the wrong size and duration.
    simulator.setRules (juce::Array<juce::var> { rule (28, { { "bounce", "grow" } }) });

    const auto started = juce::Time::getMillisecondCounter();
    const auto reply = exportMix (request());
    const auto elapsed = juce::Time::getMillisecondCounter() - started;

    ASSERT_TRUE (static_cast<bool> (reply["ok"])) << juce::JSON::toString (reply, true);
    const juce::File written (reply["tempPath"].toString());
    EXPECT_EQ (static_cast<juce::int64> (reply["size"]), written.getSize());
    EXPECT_NEAR (static_cast<double> (reply["durationSec"]), 1.5, 1.0e-6);
    // The reply may not come sooner than 1000 ms after the call, so the bridge must wait for the
    // growing file to stop changing.
    EXPECT_GE (elapsed, 1000u);
}

TEST_F (DawExport, NotFoundRepliesNameTheCause)
{
    const auto mp3 = exportMix (request ("mp3"));
    // Failure replies add a kind next to the error so the page can tell causes apart.
    EXPECT_EQ (keysOf (mp3), juce::StringArray ({ "ok", "error", "kind" }));
    EXPECT_EQ (mp3["kind"].toString(), "mp3_no_license");
    EXPECT_EQ (mp3["error"].toString(),
               juce::String::fromUTF8 ("Pro Tools could not write the MP3 file. This usually means the MP3 codec license isn't activated. "
                                       "Try exporting as WAV or AIFF instead \xe2\x80\x94 Vexlo will transcode for you."));

    simulator.setRules (juce::Array<juce::var> { rule (28, { { "bounce", "none" } }) });
    const auto none = exportMix (request());
    EXPECT_EQ (keysOf (none), juce::StringArray ({ "ok", "error", "kind" }));
    EXPECT_EQ (none["kind"].toString(), "no_output");
    // With no file written, the error names the folder that was searched.
    EXPECT_EQ (none["error"].toString(), "Bounce completed but no output file was found in " + folder.getFullPathName());
}

TEST_F (DawExport, ABounceThatProToolsRefusesGivesItsError)
{
    // A refused bounce returns the error text as received, with a fixed prefix and no kind.
    simulator.setRules (juce::Array<juce::var> { rule (28, { { "status", 4 }, { "error", "{\"command_error_type\":\"PT_NoSession\"}" } }) });

    const auto reply = exportMix (request());
    EXPECT_EQ (keysOf (reply), juce::StringArray ({ "ok", "error" }));
    EXPECT_EQ (reply["error"].toString(), "PTSL command failed: {\"command_error_type\":\"PT_NoSession\"}");
}

TEST_F (DawExport, WithoutAConnectedProToolsNothingIsCreatedOrSent)
{
    simulator.setRules (juce::Array<juce::var> { rule (70, { { "status", 4 }, { "error", "{}" } }) });

    const auto reply = exportMix (request());
    EXPECT_EQ (keysOf (reply), juce::StringArray ({ "ok", "error" }));
    EXPECT_EQ (reply["error"].toString(), "Pro Tools not connected");
    // Both checks together require the connection to be verified before the folder is created or
    // any export request is sent.
    EXPECT_FALSE (folder.exists());
    EXPECT_TRUE (simulator.requests (PtslCommand::exportMix).isEmpty());
}

// The bounce goes through the adapter like every other command, so any DAW behind it can
// bounce: here the fake writes the file itself, and its failure reaches the page as it came.
TEST_F (DawExport, AnyAdapterBouncesWithTheLengthOfTheRangeAndItsFailureReachesThePage)
{
    // Ownership passes to otherBridge below; the raw pointer stays usable for changing
    // exportAction and exportResult while otherBridge lives.
    auto* daw = new FakeDawAdapter();
    daw->connectSucceeds = true;
    double lengthAsked = -1.0;

    // The fake writes the file itself from the JSON body's location_info.directory and file_name,
    // and records the bounce length it was given.
    daw->exportAction = [&] (const std::string& json, double bounceSeconds)
    {
        lengthAsked = bounceSeconds;
        const auto body = juce::JSON::parse (juce::String (json));
        const juce::File into (body["location_info"]["directory"].toString());
        auto stream = into.getChildFile (body["file_name"].toString() + ".wav").createOutputStream();

        juce::WavAudioFormat wav;
        // The writer takes the released stream; it is destroyed when the lambda returns, so the
        // file is closed before the bridge measures it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), 48000.0, 2, 24, {}, 0));
        // 48000 * 3 / 2 = 72000 frames of stereo silence, which is 1.5 s at 48 kHz, matching the
        // requested range.
        juce::AudioBuffer<float> silence (2, 48000 * 3 / 2);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    };

    SharedPlaybackState otherState;
    DawBridge otherBridge (otherState, std::unique_ptr<DawAdapter> (daw));

    ReplyCatcher bounced;
    otherBridge.exportFromDaw (request(), bounced.completion());
    ASSERT_TRUE (static_cast<bool> (bounced.reply()["ok"]));
    EXPECT_EQ (juce::File (bounced.reply()["tempPath"].toString()), folder.getChildFile ("mix.wav"));
    EXPECT_NEAR (static_cast<double> (bounced.reply()["durationSec"]), 1.5, 1.0e-6);
    // The length passed to the adapter is end minus start: 1.5 - 0.0 = 1.5.
    EXPECT_EQ (lengthAsked, 1.5);

    // With no action, nothing is written, and the fake's failure text must reach the reply
    // unchanged, without a kind.
    daw->exportAction = nullptr;
    daw->exportResult = { false, {}, "the bounce was cancelled" };

    ReplyCatcher failed;
    otherBridge.exportFromDaw (request(), failed.completion());
    EXPECT_EQ (keysOf (failed.reply()), juce::StringArray ({ "ok", "error" }));
    EXPECT_EQ (failed.reply()["error"].toString(), "the bounce was cancelled");
}

TEST_F (DawExport, TwoInstancesExportingAtOnceIntoTheDefaultFolderEachGetTheirOwnFile)
{
    // Pro Tools takes a moment over each bounce, so the two overlap.
    simulator.setRules (juce::Array<juce::var> { rule (PtslCommand::exportMix, { { "delay_ms", 800 } }) });

    SharedPlaybackState otherState;
    // A second bridge with its own adapter on the same simulator port, as a second plugin instance
    // would have.
    auto other = std::make_unique<DawBridge> (otherState, std::make_unique<ProToolsAdapter> ("127.0.0.1", simulator.getPort()));

    // Both with the same name into the default folder, as two instances that the page leaves
    // to their defaults.
    const auto defaultFolder = getDefaultExportFolder();
    auto r = request();
    // Both bridges send the same name and the same default folder, so only the bridge can keep
    // their outputs apart.
    r.directory = defaultFolder.getFullPathName();

    ReplyCatcher first, second;
    bridge->exportFromDaw (r, first.completion());
    other->exportFromDaw (r, second.completion());

    const auto a = first.reply (30000);
    const auto b = second.reply (30000);
    ASSERT_TRUE (static_cast<bool> (a["ok"])) << juce::JSON::toString (a, true);
    ASSERT_TRUE (static_cast<bool> (b["ok"])) << juce::JSON::toString (b, true);

    const juce::File fileA (a["tempPath"].toString()), fileB (b["tempPath"].toString());
    EXPECT_NE (fileA, fileB);
    EXPECT_TRUE (fileA.existsAsFile());
    EXPECT_TRUE (fileB.existsAsFile());

    // Each in a folder of its own, directly inside the default folder.
    EXPECT_NE (fileA.getParentDirectory(), fileB.getParentDirectory());
    EXPECT_EQ (fileA.getParentDirectory().getParentDirectory(), defaultFolder);
    EXPECT_EQ (fileB.getParentDirectory().getParentDirectory(), defaultFolder);

    const auto sent = simulator.requests (PtslCommand::exportMix);
    ASSERT_EQ (sent.size(), 2);
    // The directories sent differ, showing each export was given its own subfolder before the
    // bounce.
    EXPECT_NE (juce::JSON::parse (sent[0]["body"].toString())["location_info"]["directory"],
               juce::JSON::parse (sent[1]["body"].toString())["location_info"]["directory"]);

    // The first instance's clean-up removes its file and its folder, and leaves the other's.
    EXPECT_TRUE (static_cast<bool> (call ([&] (auto done) { bridge->cleanupTemp (fileA.getFullPathName(), done); })["ok"]));
    EXPECT_FALSE (fileA.getParentDirectory().exists());
    EXPECT_TRUE (fileB.existsAsFile());

    EXPECT_TRUE (static_cast<bool> (call ([&] (auto done) { other->cleanupTemp (fileB.getFullPathName(), done); })["ok"]));
    EXPECT_FALSE (fileB.getParentDirectory().exists());
}

TEST_F (DawExport, AFailedBounceIntoTheDefaultFolderLeavesNoFolderOfItsOwn)
{
    simulator.setRules (juce::Array<juce::var> { rule (PtslCommand::exportMix, { { "bounce", "none" } }) });

    const auto defaultFolder = getDefaultExportFolder();
    auto r = request();
    r.directory = defaultFolder.getFullPathName();

    // Counting subfolders before and after shows that a failed bounce removes the per-export
    // folder it created.
    const auto before = defaultFolder.findChildFiles (juce::File::findDirectories, false, "*").size();
    const auto reply = exportMix (r);
    EXPECT_EQ (reply["kind"].toString(), "no_output");
    // The error names the default folder itself, not the per-export subfolder that was searched
    // and removed.
    EXPECT_EQ (reply["error"].toString(), "Bounce completed but no output file was found in " + defaultFolder.getFullPathName());
    EXPECT_EQ (defaultFolder.findChildFiles (juce::File::findDirectories, false, "*").size(), before);
}

} // namespace vexlo::test
