/*
 * Tests the export and upload page functions. First, makeExportRequest's defaults are checked on
 * their own. Then a fixture points a DawBridge with a ProToolsAdapter at a local PTSL simulator,
 * and uploads go to a loopback HTTP server. A test exports a bounce and checks the body the
 * simulator received, then uploads the file in parts while the processor's shared upload state
 * tracks progress. Finally cleanupTemp removes the file, and its folder when that is left empty.
 */
#include "LoopbackHttpServer.h"
#include "PageFunctions.h"

#include "common/PtslSimulator.h"
#include "recorder/RecorderTestEnvironment.h"

#include "daw/DawBridge.h"
#include "daw/ProToolsAdapter.h"
#include "daw/PtslCommand.h"
#include "editor/handlers/ExportHandlers.h"
#include "processor/VexloProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace vexlo::test
{
namespace
{
// Flattens an ExportRequest into one line in field order, so each case compares all eight fields
// as a single string.
juce::String describe (const ExportRequest& r)
{
    return r.fileType + " " + juce::String (r.bitDepth) + " " + juce::String (r.sampleRate) + " "
         + juce::String (r.startSeconds) + " " + juce::String (r.endSeconds) + " " + r.fileName + " "
         + r.directory + " " + (r.offline ? "offline" : "online");
}

TEST (ExportRequestFromThePage, fillsWhatThePageLeavesOutAndPassesTheRestAsGiven)
{
    // The default directory the handler fills in is Vexlo/exports inside this environment's
    // folder, which the expected lines spell out.
    RecorderTestEnvironment ownTemporaryFolder;
    const auto exports = ownTemporaryFolder.getFolder().getChildFile ("Vexlo").getChildFile ("exports").getFullPathName();

    // Reading the expected lines: with no object at all, endSeconds is -1, but any object gives 0.
    // offline is true when absent yet false when null. A text sample rate is parsed, numbers
    // beyond int range clamp to its limits, and a negative bit depth is kept.
    const struct { const char* name; juce::Array<juce::var> args; juce::String expected; } cases[] = {
        { "no argument",    {},                                         "wav 24 0 0 -1 vexlo_export " + exports + " offline" },
        { "not an object",  { "mix" },                                  "wav 24 0 0 -1 vexlo_export " + exports + " offline" },
        { "array",          { json (R"([{"fileName": "mix"}])") },      "wav 24 0 0 -1 vexlo_export " + exports + " offline" },
        { "empty object",   { json ("{}") },                            "wav 24 0 0 0 vexlo_export " + exports + " offline" },
        { "online",         { json (R"({"offline": false})") },         "wav 24 0 0 0 vexlo_export " + exports + " online" },
        { "offline null",   { json (R"({"offline": null})") },          "wav 24 0 0 0 vexlo_export " + exports + " online" },
        { "negative depth", { json (R"({"bitDepth": -1})") },           "wav -1 0 0 0 vexlo_export " + exports + " offline" },
        { "everything",     { json (R"({"fileType": "MP3", "bitDepth": 16, "sampleRate": 44100, "startSeconds": 1.5,
                                        "endSeconds": 3.25, "fileName": "mix", "directory": "/srv/bounces", "offline": true})") },
                            "MP3 16 44100 1.5 3.25 mix /srv/bounces offline" },
        { "null values",    { json (R"({"fileType": null, "bitDepth": null, "sampleRate": "48000", "endSeconds": null})") },
                            "wav 24 48000 0 0 vexlo_export " + exports + " offline" },
        { "huge numbers",   { json (R"({"bitDepth": 1e20, "sampleRate": -1e20})") },
                            "wav 2147483647 -2147483648 0 0 vexlo_export " + exports + " offline" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (describe (makeExportRequest (c.args)), c.expected) << c.name;
}

//==============================================================================
/** A processor whose DAW worker talks to the PTSL simulator, with the page's functions over it. */
class ExportAndUpload : public ::testing::Test
{
protected:
    // The processor's DAW bridge is replaced by one speaking to the simulator's port on the local
    // host. The page is created after that, over the same processor.
    ExportAndUpload()
    {
        processor.dawBridge = std::make_unique<DawBridge> (processor.sharedState,
                                                           std::make_unique<ProToolsAdapter> ("127.0.0.1", daw.getPort()));
        page = std::make_unique<PageFunctions> (processor);
    }

    // On a time-out the expectation fails, and first() gives an empty Answer whose value is void,
    // so later checks fail instead of hanging.
    juce::var callAndWait (const juce::String& name, const juce::Array<juce::var>& args, int timeoutMs = 30000)
    {
        const auto answers = page->call (name, args);
        EXPECT_TRUE (answers.waitFor (1, timeoutMs)) << name << " never answered";
        return answers.first().value;
    }

    // Packs one upload block into an object with the keys the uploadBlock handler reads.
    // cumulativeBefore is the byte count already sent in earlier parts.
    juce::var uploadBlock (const juce::String& tempPath, juce::int64 offset, juce::int64 length, const juce::String& url,
                           int partNumber, juce::int64 cumulativeBefore, juce::int64 totalBytes)
    {
        juce::DynamicObject::Ptr block (new juce::DynamicObject());
        block->setProperty ("tempPath", tempPath);
        block->setProperty ("offset", offset);
        block->setProperty ("length", length);
        block->setProperty ("url", url);
        block->setProperty ("partNumber", partNumber);
        block->setProperty ("cumulativeBefore", cumulativeBefore);
        block->setProperty ("totalBytes", totalBytes);
        // The var holds a counted reference to the object, which keeps it alive for the call.
        return callAndWait ("vexlo.uploadBlock", { juce::var (block.get()) });
    }

    // Members are built in this order and destroyed in reverse. The temporary environment exists
    // before anything else, and the page goes first, before the processor. The simulator and store
    // outlive the processor and its bridge.
    RecorderTestEnvironment ownTemporaryFolder;
    PtslSimulator daw;
    LoopbackHttpServer store;
    VexloProcessor processor;
    std::unique_ptr<PageFunctions> page;
};

TEST_F (ExportAndUpload, exportUploadEveryBlockAndCleanUp)
{
    ASSERT_TRUE (daw.isRunning());
    const auto folder = ownTemporaryFolder.getFolder().getChildFile ("bounces");

    // The directory goes through JSON::toString so the path is quoted and escaped inside the JSON
    // text.
    const auto exported = callAndWait ("vexlo.exportFromDaw", { json (R"({"fileType": "wav", "bitDepth": 16, "sampleRate": 48000,
        "startSeconds": 1.5, "endSeconds": 3.25, "fileName": "mix", "offline": false, "directory": )"
        + juce::JSON::toString (folder.getFullPathName()) + "}") });

    ASSERT_TRUE ((bool) exported["ok"]) << toJson (exported);
    const auto tempPath = exported["tempPath"].toString();
    const juce::File bounce (tempPath);
    ASSERT_TRUE (bounce.existsAsFile());
    // A directory given by the page receives the bounce itself. Only the default directory gets a
    // subfolder, as the next test shows.
    EXPECT_EQ (bounce.getParentDirectory(), folder);
    EXPECT_EQ ((juce::int64) exported["size"], bounce.getSize());

    // The simulator keeps the last request body for each command. It shows how the request was
    // converted: 16 becomes "Bit16", 48000 becomes "SR_48000", offline false becomes "TB_False",
    // and times are written with six decimals.
    const auto body = daw.lastBody ((int) PtslCommand::exportMix);
    EXPECT_EQ (body["file_name"].toString(), "mix");
    EXPECT_EQ (body["offline_bounce"].toString(), "TB_False");
    EXPECT_EQ (body["audio_info"]["bit_depth"].toString(), "Bit16");
    EXPECT_EQ (body["audio_info"]["sample_rate"].toString(), "SR_48000");
    EXPECT_EQ (body["start_time"]["location"].toString(), "1.500000");
    EXPECT_EQ (body["end_time"]["location"].toString(), "3.250000");

    // Two blocks, the second one shorter, each with the part's progress base.
    juce::MemoryBlock file;
    ASSERT_TRUE (bounce.loadFileAsData (file));
    const auto total = (juce::int64) file.getSize();
    // Adding 1 to half makes the second block the shorter one: 1001 bytes split into 501 and 500,
    // and 1000 into 501 and 499.
    const auto firstLength = total / 2 + 1;

    const auto first = uploadBlock (tempPath, 0, firstLength, store.url ("/uploads/mix.wav?partNumber=1"), 1, 0, total);
    // Progress is cumulativeBefore plus the block's length, here 0 + firstLength.
    EXPECT_EQ (processor.sharedState.upload->uploadedBytes.load(), firstLength);
    EXPECT_EQ (processor.sharedState.upload->uploadTotalBytes.load(), total);

    const auto second = uploadBlock (tempPath, firstLength, total - firstLength, store.url ("/uploads/mix.wav?partNumber=2"),
                                     2, firstLength, total);
    // firstLength + (total - firstLength) gives total once the second block is done.
    EXPECT_EQ (processor.sharedState.upload->uploadedBytes.load(), total);

    const auto requests = store.getRequests();
    ASSERT_EQ (requests.size(), 2);
    EXPECT_EQ (requests[0].path, "/uploads/mix.wav?partNumber=1");
    EXPECT_EQ (requests[0].body, juce::MemoryBlock (file.getData(), (size_t) firstLength));
    // The second request must carry exactly the bytes after the first block.
    EXPECT_EQ (requests[1].body, juce::MemoryBlock (file.begin() + firstLength, (size_t) (total - firstLength)));

    // The reply has its keys in this order, and its etag is the one the store gives for the body
    // it received. uploadedBytes is the running total after this block.
    EXPECT_EQ (toJson (first), R"({"ok": true, "etag": ")" + etagFor (requests[0].body) + R"(", "partNumber": 1, "status": 200, "uploadedBytes": )"
                                   + juce::String (firstLength) + "}");
    EXPECT_EQ (second["partNumber"].toString(), "2");
    EXPECT_EQ (second["etag"].toString(), etagFor (requests[1].body));

    EXPECT_EQ (toJson (callAndWait ("vexlo.cleanupTemp", { tempPath })), R"({"ok": true})");
    EXPECT_FALSE (bounce.exists());
    EXPECT_FALSE (folder.exists()); // left empty, so removed
    // Cleaning up also resets both progress counters to 0.
    EXPECT_EQ (processor.sharedState.upload->uploadedBytes.load(), 0);
    EXPECT_EQ (processor.sharedState.upload->uploadTotalBytes.load(), 0);
}

TEST_F (ExportAndUpload, exportWithoutArgumentsBouncesAsWavIntoTheDefaultFolder)
{
    // An empty argument list takes every default from makeExportRequest.
    const auto exported = callAndWait ("vexlo.exportFromDaw", {});
    ASSERT_TRUE ((bool) exported["ok"]) << toJson (exported);

    // Into a folder of its own inside the default folder, which no other instance writes to.
    const auto defaultFolder = ownTemporaryFolder.getFolder().getChildFile ("Vexlo").getChildFile ("exports");
    const auto ownFolder = juce::File (exported["tempPath"].toString()).getParentDirectory();
    // The bounce's own folder sits one level inside the default folder.
    EXPECT_EQ (ownFolder.getParentDirectory(), defaultFolder);

    const auto body = daw.lastBody ((int) PtslCommand::exportMix);
    EXPECT_EQ (body["file_name"].toString(), "vexlo_export");
    EXPECT_EQ (body["file_type"].toString(), "EMFType_WAV");
    EXPECT_EQ (body["audio_info"]["bit_depth"].toString(), "Bit24");
    // With sample rate 0 and the range left at its defaults, the body leaves out sample_rate,
    // start_time and end_time, rather than sending zeros.
    EXPECT_FALSE (body["audio_info"].hasProperty ("sample_rate"));
    EXPECT_EQ (body["location_info"]["directory"].toString(), ownFolder.getFullPathName());
    EXPECT_EQ (body["offline_bounce"].toString(), "TB_True");
    EXPECT_FALSE (body.hasProperty ("start_time"));
    EXPECT_FALSE (body.hasProperty ("end_time"));

    EXPECT_EQ (toJson (callAndWait ("vexlo.cleanupTemp", { exported["tempPath"] })), R"({"ok": true})");
    // The subfolder made for this export is removed together with the file.
    EXPECT_FALSE (ownFolder.exists());
}

TEST_F (ExportAndUpload, uploadBlockRejectsUnusableArgumentsAtOnce)
{
    // A real export supplies a temporary path that exists, so the cases below fail only on the
    // argument under test.
    const auto exported = callAndWait ("vexlo.exportFromDaw", { json (R"({"fileName": "take"})") });
    ASSERT_TRUE ((bool) exported["ok"]) << toJson (exported);
    // JSON::toString gives the path already quoted, ready to splice into the JSON texts below.
    const auto path = juce::JSON::toString (exported["tempPath"]);
    const auto url = "\"" + store.url ("/part") + "\"";

    // "missing args" answers only an empty argument list. Everything else shares "bad args": a
    // non-object, a length below 1 (0.9 included), a missing tempPath or url, or an empty url.
    const struct { const char* name; juce::Array<juce::var> args; const char* reply; } cases[] = {
        { "no argument",     {},                                                   R"({"ok": false, "error": "missing args"})" },
        { "text",            { "block" },                                          R"({"ok": false, "error": "bad args"})" },
        { "array",           { json ("[1, 2]") },                                  R"({"ok": false, "error": "bad args"})" },
        { "length 0",        { json ("{\"tempPath\": " + path + ", \"url\": " + url + ", \"length\": 0}") },   R"({"ok": false, "error": "bad args"})" },
        { "length 0.9",      { json ("{\"tempPath\": " + path + ", \"url\": " + url + ", \"length\": 0.9}") }, R"({"ok": false, "error": "bad args"})" },
        { "length -1",       { json ("{\"tempPath\": " + path + ", \"url\": " + url + ", \"length\": -1}") },  R"({"ok": false, "error": "bad args"})" },
        { "no length",       { json ("{\"tempPath\": " + path + ", \"url\": " + url + "}") },                   R"({"ok": false, "error": "bad args"})" },
        { "no tempPath",     { json ("{\"url\": " + url + ", \"length\": 4}") },                                R"({"ok": false, "error": "bad args"})" },
        { "empty url",       { json ("{\"tempPath\": " + path + ", \"url\": \"\", \"length\": 4}") },           R"({"ok": false, "error": "bad args"})" },
        { "no url",          { json ("{\"tempPath\": " + path + ", \"length\": 4}") },                          R"({"ok": false, "error": "bad args"})" },
    };

    for (const auto& c : cases)
    {
        const auto answer = page->call ("vexlo.uploadBlock", c.args);
        // One answer before call returns shows the rejection happened in the handler, on this
        // thread.
        ASSERT_EQ (answer.count(), 1) << c.name << ": not answered at once";
        EXPECT_EQ (answer.firstAsJson(), c.reply) << c.name;
    }

    // None of the rejected calls reached the store.
    EXPECT_TRUE (store.getRequests().isEmpty());

    // Missing numbers pass as 0; a negative offset is the worker's to refuse, not the handler's.
    const auto missing = page->call ("vexlo.uploadBlock", { json ("{\"tempPath\": " + path + ", \"url\": " + url + ", \"length\": 4}") });
    ASSERT_TRUE (missing.waitFor (1));
    EXPECT_TRUE ((bool) missing.first().value["ok"]) << missing.firstAsJson();
    // With no partNumber given, the reply carries 0.
    EXPECT_EQ (missing.first().value["partNumber"].toString(), "0");
    // A missing totalBytes counts as 0, so the shared total stays 0.
    EXPECT_EQ (processor.sharedState.upload->uploadTotalBytes.load(), 0);

    const auto negative = page->call ("vexlo.uploadBlock", { json ("{\"tempPath\": " + path + ", \"url\": " + url + ", \"length\": 4, \"offset\": -2}") });
    ASSERT_TRUE (negative.waitFor (1));
    // The reply came from another thread, which shows the handler passed the negative offset on to
    // the worker.
    EXPECT_NE (negative.first().thread, std::this_thread::get_id()) << negative.firstAsJson();

    // Without a path, cleanupTemp answers ok false. The real path then cleans up the export.
    EXPECT_EQ (toJson (callAndWait ("vexlo.cleanupTemp", {})), R"({"ok": false})");
    EXPECT_EQ (toJson (callAndWait ("vexlo.cleanupTemp", { exported["tempPath"] })), R"({"ok": true})");
}

} // namespace
} // namespace vexlo::test
