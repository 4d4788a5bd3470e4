// Block uploads: to an S3-compatible store as it ships, and to a server of our own for the
// error replies, the response headers in any order and the progress counters; then the
// temporary-file clean-up.

#include "common/FakeDawAdapter.h"
#include "HttpTestServer.h"
#include "ReplyCatcher.h"
#include "S3Store.h"

#include "daw/DawBridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace vexlo::test
{

namespace
{

    // Fills a block of the given size from a juce::Random seeded with the given value, so each
    // test's data is the same on every run and the store or server can be compared with it byte
    // for byte.
    juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
    {
        juce::MemoryBlock data (size);
        juce::Random random (seed);
        random.fillBitsRandomly (data.getData(), data.getSize());
        return data;
    }

    // Each test gets its own scratch folder, a playback state and a bridge over the fake adapter;
    // members are built in declaration order, so folder is read from folderName after that exists
    // and bridge is built after state.
    struct UploadFixture : public ::testing::Test
    {
        // The TemporaryFile only supplies an unused name; the constructor makes a directory of
        // that name instead of a file.
        juce::TemporaryFile folderName;
        juce::File folder = folderName.getFile();
        SharedPlaybackState state;
        DawBridge bridge { state, std::make_unique<FakeDawAdapter>() };

        UploadFixture()    { folder.createDirectory(); }
        // Stops the bridge's worker first, then removes the folder with every file the test wrote
        // into it.
        ~UploadFixture() override    { bridge.stop(); folder.deleteRecursively(); }

        // Writes the bytes under the scratch folder, replacing any earlier file of that name, and
        // returns the file for use as the upload's temp path.
        juce::File writeFile (const juce::String& name, const juce::MemoryBlock& data)
        {
            const auto file = folder.getChildFile (name);
            file.replaceWithData (data.getData(), data.getSize());
            return file;
        }

        // Runs one uploadBlock on the worker and waits up to 60 s for its reply, enough for
        // multi-MiB bodies sent again through redirects; the defaults mean part 1, no earlier
        // bytes and no stated total.
        juce::var upload (const juce::String& path, juce::int64 offset, juce::int64 length, const juce::String& url,
                          int partNumber = 1, juce::int64 cumulativeBefore = 0, juce::int64 totalBytes = 0)
        {
            ReplyCatcher catcher;
            bridge.uploadBlock (path, offset, length, url, partNumber, cumulativeBefore, totalBytes, catcher.completion());
            return catcher.reply (60000);
        }

        // Asks the worker to delete a temp file and waits, with the catcher's default timeout, for
        // its reply table.
        juce::var cleanup (const juce::String& path)
        {
            ReplyCatcher catcher;
            bridge.cleanupTemp (path, catcher.completion());
            return catcher.reply();
        }
    };
}

TEST_F (UploadFixture, AMultipartUploadToTheStoreArrivesByteForByteWithTheStoresETags)
{
    S3Store store;
    ASSERT_TRUE (store.isRunning());

    // Three parts: two of 5 MiB and a shorter last one, as S3 requires.
    const size_t partSize = 5 * 1024 * 1024;
    // 2 × 5 242 880 + 123 457 gives 10 609 217 bytes, so part 3 carries the 123 457 left over.
    const auto data = randomBytes (2 * partSize + 123457, 7);
    const auto file = writeFile ("Mix_01.wav", data);

    const auto uploadId = store.createMultipartUpload ("session/mix.wav");
    ASSERT_TRUE (uploadId.isNotEmpty());

    juce::StringArray etags;

    for (int part = 1; part <= 3; ++part)
    {
        const auto offset = static_cast<size_t> (part - 1) * partSize;
        // jmin caps each part at what remains: parts 1 and 2 take 5 242 880 bytes each, part 3
        // takes 123 457.
        const auto length = juce::jmin (partSize, data.getSize() - offset);

        // The bytes before a part equal its offset, since every earlier part went in full; the
        // total is the whole file.
        const auto reply = upload (file.getFullPathName(), (juce::int64) offset, (juce::int64) length,
                                   store.partUrl ("session/mix.wav", uploadId, part), part,
                                   (juce::int64) offset, (juce::int64) data.getSize());

        EXPECT_EQ (keysOf (reply), juce::StringArray ({ "ok", "etag", "partNumber", "status", "uploadedBytes" }));
        EXPECT_TRUE (static_cast<bool> (reply["ok"]));
        EXPECT_EQ (static_cast<int> (reply["partNumber"]), part);
        EXPECT_EQ (static_cast<int> (reply["status"]), 200);
        // The count must be an int64 var, the type that holds byte counts beyond the int range.
        EXPECT_TRUE (reply["uploadedBytes"].isInt64());
        EXPECT_EQ (static_cast<juce::int64> (reply["uploadedBytes"]), (juce::int64) length);

        // The store names each part by the MD5 of its bytes; the reply carries it unquoted.
        EXPECT_EQ (reply["etag"].toString(), store.storedPartETag (uploadId, part));
        // 32 characters, the hex digits of an MD5 with no quotes left around them.
        EXPECT_EQ (reply["etag"].toString().length(), 32);
        etags.add (reply["etag"].toString());

        // After each part the counters read the file total and the bytes up to this part's end: 5
        // 242 880, then 10 485 760, then 10 609 217.
        EXPECT_EQ (state.upload->uploadTotalBytes.load(), (juce::int64) data.getSize());
        EXPECT_EQ (state.upload->uploadedBytes.load(), (juce::int64) (offset + length));
    }

    // The store joins the parts in the order of the ETags given, so the object must equal the
    // original file.
    ASSERT_TRUE (store.completeMultipartUpload ("session/mix.wav", uploadId, etags));
    EXPECT_TRUE (store.getObject ("session/mix.wav") == data);

    const auto cleaned = cleanup (file.getFullPathName());
    EXPECT_TRUE (static_cast<bool> (cleaned["ok"]));
    // Cleanup resets both progress counters to zero as well as deleting the file.
    EXPECT_EQ (state.upload->uploadedBytes.load(), 0);
    EXPECT_EQ (state.upload->uploadTotalBytes.load(), 0);
}

TEST_F (UploadFixture, SendsExactlyTheBlockAsAPutToTheAddressAsWritten)
{
    HttpTestServer server;
    // The ETag is quoted here as a store sends it; the reply is expected to drop the quotes.
    server.respondWith ({ 200, { { "ETag", "\"abc\"" } }, {} });

    const auto data = randomBytes (4000, 3);
    const auto file = writeFile ("block.bin", data);

    // A presigned-style query with a bare key and characters a re-encoding would change.
    const juce::String target ("/bucket/mix.wav?partNumber=2&uploadId=x%2Fy&flag&X-Amz-Signature=a+b%3D");
    // Offset 1000 and length 2500 from a 4000-byte file select bytes 1000 to 3499, neither the
    // whole file nor up to its end.
    const auto reply = upload (file.getFullPathName(), 1000, 2500, "http://127.0.0.1:" + juce::String (server.getPort()) + target, 2);
    EXPECT_TRUE (static_cast<bool> (reply["ok"]));

    const auto received = server.requests();
    ASSERT_EQ (received.size(), 1);
    EXPECT_EQ (received[0].method, "PUT");
    // The target arrives character for character, so %2F, %3D, + and the bare flag key are neither
    // decoded nor re-encoded on the way out.
    EXPECT_EQ (received[0].target, target);
    EXPECT_EQ (received[0].headers["Content-Type"], "application/octet-stream");
    // No Authorization value is expected on the request.
    EXPECT_EQ (received[0].headers["Authorization"], "");
    EXPECT_TRUE (received[0].body == juce::MemoryBlock (static_cast<const char*> (data.getData()) + 1000, 2500));
}

// Every redirect status a server may answer a PUT with, first through to the store: the store
// gets the block whole and the reply carries the store's ETag. Then a server that redirects to
// itself: each of the five redirects followed gets the whole block again, and the reply fails
// with the status. A block of more than a MiB also makes libcurl ask "Expect: 100-continue".
TEST_F (UploadFixture, EveryRedirectFollowedSendsTheWholeBlockAgain)
{
    S3Store store;
    ASSERT_TRUE (store.isRunning());
    HttpTestServer redirector;
    const auto firstUrl = "http://127.0.0.1:" + juce::String (redirector.getPort()) + "/part";

    const auto data = randomBytes (3 * 1024 * 1024 + 17, 4);
    const auto file = writeFile ("block.bin", data);
    const juce::int64 offset = 5;
    // Offset 5 and length 3 145 733 leave 5 bytes off the front and 7 off the end, so the block
    // starts and stops inside the file; block is what every request body must match.
    const auto length = (juce::int64) data.getSize() - offset - 7;
    const juce::MemoryBlock block (static_cast<const char*> (data.getData()) + offset, (size_t) length);

    for (const int status : { 301, 302, 303, 307, 308 })
    {
        // Each status gets its own key and multipart upload, so the objects checked for different
        // statuses never mix.
        const auto key = "redirected/" + juce::String (status) + ".bin";
        const auto uploadId = store.createMultipartUpload (key);
        ASSERT_TRUE (uploadId.isNotEmpty());

        // Every request to the redirector gets this status with a Location at the store's part
        // URL, so one followed redirect lands at the store.
        redirector.respondWith ({ status, { { "Location", store.partUrl (key, uploadId, 1) } }, {} });
        // Counts the requests from earlier rounds so the checks below look only at this round's.
        auto seenBefore = redirector.requests().size();
        // With no earlier bytes and a total of length, the counter must end at length after this
        // one block.
        const auto reply = upload (file.getFullPathName(), offset, length, firstUrl, 1, 0, length);

        ASSERT_TRUE (static_cast<bool> (reply["ok"])) << status << ": " << juce::JSON::toString (reply, true);
        EXPECT_EQ (static_cast<int> (reply["status"]), 200) << status;
        EXPECT_EQ (static_cast<juce::int64> (reply["uploadedBytes"]), length) << status;
        EXPECT_EQ (reply["etag"].toString(), store.storedPartETag (uploadId, 1)) << status;
        EXPECT_EQ (state.upload->uploadedBytes.load(), length) << status;

        ASSERT_TRUE (store.completeMultipartUpload (key, uploadId, { reply["etag"].toString() })) << status;
        EXPECT_TRUE (store.getObject (key) == block) << status << ": the store holds other bytes than the block";

        auto seen = redirector.requests();
        // Exactly one request reached the redirector: the first PUT, carrying the full block,
        // before the store answered.
        ASSERT_EQ (seen.size(), seenBefore + 1) << status;
        EXPECT_EQ (seen.getLast().method, "PUT") << status;
        EXPECT_TRUE (seen.getLast().body == block) << status;

        // A server that only ever redirects.
        redirector.respondWith ({ status, { { "Location", "/again" } }, {} });
        seenBefore = redirector.requests().size();
        const auto looped = upload (file.getFullPathName(), offset, length, firstUrl);

        // Once the redirects run out the reply carries the redirect status and the connect-failed
        // text.
        EXPECT_EQ (looped["error"].toString(), "PUT connect failed (status " + juce::String (status) + ")");
        EXPECT_EQ (static_cast<int> (looped["status"]), status);

        seen = redirector.requests();
        // Six requests show the client follows five redirects and then gives up.
        ASSERT_EQ (seen.size(), seenBefore + 6) << status << ": the first request and five redirects";

        for (auto i = seenBefore; i < seen.size(); ++i)
        {
            EXPECT_EQ (seen[i].method, "PUT") << status << " " << seen[i].target;
            EXPECT_TRUE (seen[i].body == block) << status << " " << seen[i].target << ": " << seen[i].body.getSize() << " bytes";
        }
    }
}

TEST_F (UploadFixture, ServerRepliesBecomeTheReplyTable)
{
    HttpTestServer server;
    const auto url = "http://127.0.0.1:" + juce::String (server.getPort()) + "/part";
    const auto file = writeFile ("block.bin", randomBytes (1000, 5));
    // 700 characters, longer than the 400 the error text keeps of a body.
    const auto longBody = juce::String::repeatedString ("0123456789", 70);

    const struct
    {
        HttpTestServer::Response response;
        juce::StringArray keys;
        juce::String etag;
        juce::String error;
    }
    // Each case fixes the reply's keys, ETag and error for one server response; where a key is
    // absent the var is void and its text is empty, which is what the empty etag and error fields
    // match.
    cases[] = {
        { { 403, {}, longBody }, { "ok", "status", "body", "error" }, {}, "PUT status 403: " + longBody.substring (0, 400) },
        { { 500, {}, {} },       { "ok", "status", "body", "error" }, {}, "PUT status 500: " },
        // The ETag as the first header, as the last, and spelt in lower case.
        { { 204, { { "ETag", "\"d41d8cd9\"" } }, {} }, { "ok", "etag", "partNumber", "status", "uploadedBytes" }, "d41d8cd9", {} },
        { { 200, { { "etag", "'single-quoted'" } }, {} }, { "ok", "etag", "partNumber", "status", "uploadedBytes" }, "single-quoted", {} },
        { { 200, { { "Etag", "bare" } }, {} }, { "ok", "etag", "partNumber", "status", "uploadedBytes" }, "bare", {} },
        { { 200, { { "x-amz-request-id", "r1" }, { "Content-Length", "0" }, { "Connection", "close" }, { "ETag", "\"last\"" } }, {} },
          { "ok", "etag", "partNumber", "status", "uploadedBytes" }, "last", {} },
        { { 200, { { "Server", "AmazonS3" }, { "Connection", "close" }, { "Content-Length", "0" }, { "etag", "\"lower-last\"" } }, {} },
          { "ok", "etag", "partNumber", "status", "uploadedBytes" }, "lower-last", {} },
        { { 200, { { "Content-Type", "text/plain" } }, {} }, { "ok", "status", "error" }, {},
          "S3 PUT succeeded but no ETag in response (CloudFront stripping it?)" },
        // No store answers with a body of more than a MiB: it is not read to its end.
        { { 403, {}, juce::String::repeatedString ("x", 1024 * 1024 + 1) }, { "ok", "status", "error" }, {},
          "PUT reply body longer than 1048576 bytes" },
    };

    for (const auto& c : cases)
    {
        server.respondWith (c.response);
        // Uploads the whole 1000-byte file as part 4 for every case.
        const auto reply = upload (file.getFullPathName(), 0, 1000, url, 4);
        const auto label = juce::String (c.response.status) + " " + c.etag;

        EXPECT_EQ (keysOf (reply), c.keys) << label;
        EXPECT_EQ (static_cast<int> (reply["status"]), c.response.status) << label;
        EXPECT_EQ (reply["etag"].toString(), c.etag) << label;
        EXPECT_EQ (reply["error"].toString(), c.error) << label;

        // Only replies that keep the body are checked against the whole body the server sent,
        // while the error text holds only its start.
        if (c.keys.contains ("body"))
        {
            EXPECT_EQ (reply["body"].toString(), c.response.body) << label;
        }
    }
}

TEST_F (UploadFixture, ARefusedConnectionReportsStatusZero)
{
    const auto file = writeFile ("block.bin", randomBytes (100, 1));
    // No server listens on that port, so the connect is refused before any HTTP status exists, and
    // the reply reports status 0.
    const auto reply = upload (file.getFullPathName(), 0, 100, "http://127.0.0.1:" + juce::String (HttpTestServer::closedPort()) + "/x");

    // A connect failure carries no etag, partNumber or uploadedBytes.
    EXPECT_EQ (keysOf (reply), juce::StringArray ({ "ok", "error", "status" }));
    EXPECT_EQ (reply["error"].toString(), "PUT connect failed (status 0)");
    EXPECT_EQ (static_cast<int> (reply["status"]), 0);
}

TEST_F (UploadFixture, AUrlNoServerTakesIsRefusedAtOnceAndTheWorkerGoesOn)
{
    HttpTestServer server;
    server.respondWith ({ 200, { { "ETag", "\"next\"" } }, {} });

    const auto file = writeFile ("block.bin", randomBytes (100, 2));
    // Both prefixes end in an open query value, so padding with 'a' lengthens the URL without
    // changing its host or path.
    const auto part = "http://127.0.0.1:" + juce::String (server.getPort()) + "/part?x=";
    const auto refusedPort = "http://127.0.0.1:" + juce::String (HttpTestServer::closedPort()) + "/part?x=";
    // Returns start followed by enough 'a' characters to make exactly bytes characters.
    const auto padded = [] (const juce::String& start, int bytes) { return start + juce::String::repeatedString ("a", bytes - start.length()); };

    const juce::String notHttp ("PUT not sent: not an http or https URL");
    const juce::String tooLong ("PUT not sent: URL longer than 65536 bytes");
    const juce::String refused ("PUT connect failed (status 0)");

    // The limit sits between 65536 and 65537 characters: one over is refused before sending, the
    // longest allowed goes out and fails at its connect.
    const struct { juce::String url; juce::String error; } cases[] = {
        { "ftp://127.0.0.1/part",           notHttp },
        { "file:///etc/passwd",             notHttp },
        { "127.0.0.1/part",                 notHttp },
        { {},                               notHttp },
        { padded (part, 1024 * 1024),       tooLong },
        { padded (part, 65537),             tooLong },
        { padded (refusedPort, 65536),      refused },    // the longest URL still goes out
    };

    for (const auto& c : cases)
    {
        // The counters are set to known values so it shows whether a rejected URL touched them.
        state.upload->uploadedBytes = 11;
        state.upload->uploadTotalBytes = 22;

        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto reply = upload (file.getFullPathName(), 0, 100, c.url);
        const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;
        const auto label = c.url.substring (0, 40) + " (" + juce::String (c.url.length()) + " characters)";

        std::printf ("%s: answered in %.1f ms\n", label.toRawUTF8(), elapsedMs);
        // Under 5 s even for a megabyte of URL: a rejected URL is answered without waiting on any
        // connect.
        EXPECT_LT (elapsedMs, 5000.0) << label;
        EXPECT_EQ (keysOf (reply), juce::StringArray ({ "ok", "error", "status" })) << label;
        EXPECT_EQ (reply["error"].toString(), c.error) << label;
        EXPECT_EQ (static_cast<int> (reply["status"]), 0) << label;

        // Only URLs rejected before sending must leave the counters alone; the refused connect is
        // not checked here.
        if (c.error != refused)
        {
            EXPECT_EQ (state.upload->uploadedBytes.load(), 11) << label;
            EXPECT_EQ (state.upload->uploadTotalBytes.load(), 22) << label;
        }
    }

    // Even the over-long URLs that name this server's port never reached it.
    EXPECT_TRUE (server.requests().isEmpty());

    // After every rejection the worker still runs the next upload and gives back the server's ETag
    // unquoted.
    const auto next = upload (file.getFullPathName(), 0, 100, part + "1");
    EXPECT_EQ (next["etag"].toString(), "next");
}

TEST_F (UploadFixture, FailuresBeforeTheRequestLeaveTheCountersAlone)
{
    const auto file = writeFile ("block.bin", randomBytes (1000, 9));
    const auto gone = folder.getChildFile ("deleted.bin");
    // A case that got as far as the request would fail on this closed port with a connect error
    // instead of its own.
    const auto url = "http://127.0.0.1:" + juce::String (HttpTestServer::closedPort()) + "/never";

    // Each case fails before any request, so the reply holds only ok and error and the counters
    // keep 11 and 22.
    const struct { juce::String path; juce::int64 offset, length; const char* error; } cases[] = {
        { folder.getFullPathName(),  0, 10,     "Temp file missing" },    // a folder
        { gone.getFullPathName(),    0, 10,     "Temp file missing" },
        { {},                        0, 10,     "Temp file missing" },
        { "/proc/sys/vm/drop_caches", 0, 10,    "Cannot open temp file" },    // write-only, even for root
        { file.getFullPathName(),    -1, 10,    "Seek failed" },
        { file.getFullPathName(),    1500, 10,  "Short read from temp file" },    // past the end
        { file.getFullPathName(),    0, 1001,   "Short read from temp file" },    // one byte too many
    };

    for (const auto& c : cases)
    {
        state.upload->uploadedBytes = 11;
        state.upload->uploadTotalBytes = 22;

        const auto reply = upload (c.path, c.offset, c.length, url);
        EXPECT_EQ (keysOf (reply), juce::StringArray ({ "ok", "error" })) << c.error;
        EXPECT_EQ (reply["error"].toString(), c.error) << c.path << " @" << c.offset;
        EXPECT_EQ (state.upload->uploadedBytes.load(), 11);
        EXPECT_EQ (state.upload->uploadTotalBytes.load(), 22);
    }
}

TEST_F (UploadFixture, ProgressClimbsFromTheEarlierBlocksWhileTheBodyGoesOut)
{
    HttpTestServer server;
    server.respondWith ({ 200, { { "ETag", "\"p\"" } }, {} });
    // The server reads the body slowly, so the 10 MiB upload lasts long enough for this thread to
    // sample many counter values.
    server.readSlowly (256 * 1024, 15);

    const juce::int64 blockSize = 10 * 1024 * 1024;
    const juce::int64 before = 600;
    // The counter must climb from 600 to 10 486 360 while the total stays 10 490 456, the 4096
    // bytes of later blocks included.
    const juce::int64 total = before + blockSize + 4096;
    const auto file = writeFile ("big.bin", randomBytes ((size_t) blockSize, 11));

    ReplyCatcher catcher;
    bridge.uploadBlock (file.getFullPathName(), 0, blockSize, "http://127.0.0.1:" + juce::String (server.getPort()) + "/big",
                        1, before, total, catcher.completion());

    // Watch the counters from this thread while the worker sends.
    std::vector<juce::int64> seen;
    auto totalHeld = true;

    while (catcher.size() == 0)
    {
        const auto sent = state.upload->uploadedBytes.load();

        // Zero is skipped and only changes are recorded, so seen holds a run of distinct values;
        // the total is checked at each change.
        if (sent != 0 && (seen.empty() || seen.back() != sent))
        {
            seen.push_back (sent);
            totalHeld = totalHeld && state.upload->uploadTotalBytes.load() == total;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    ASSERT_TRUE (static_cast<bool> (catcher.at (0)["ok"]));
    ASSERT_FALSE (seen.empty());
    EXPECT_TRUE (totalHeld);
    // The first value is exactly the earlier blocks' bytes: progress starts from them, not from
    // zero.
    EXPECT_EQ (seen.front(), before);
    EXPECT_EQ (seen.back(), before + blockSize);
    EXPECT_EQ (state.upload->uploadedBytes.load(), before + blockSize);

    auto between = 0;

    for (size_t i = 0; i < seen.size(); ++i)
    {
        if (i > 0)
        {
            // The counter never goes down.
            EXPECT_GE (seen[i], seen[i - 1]);
        }

        if (seen[i] > before && seen[i] < before + blockSize)
            ++between;
    }

    // At least five values strictly between the start and end of the block show progress is
    // published while the body goes out, not only once it is sent.
    EXPECT_GE (between, 5) << "values seen while sending: " << seen.size();

    cleanup (file.getFullPathName());
    EXPECT_EQ (state.upload->uploadedBytes.load(), 0);
    EXPECT_EQ (state.upload->uploadTotalBytes.load(), 0);
}

TEST_F (UploadFixture, CleanupDeletesTheFileThenItsFolderOnceEmpty)
{
    // A subfolder, so removing it leaves the fixture's own folder for the destructor.
    const auto exports = folder.getChildFile ("exports");

    // Creates exports again each time, since a cleanup may have removed it.
    const auto makeFile = [&] (const juce::String& name)
    {
        exports.createDirectory();
        const auto file = exports.getChildFile (name);
        file.replaceWithText ("x");
        return file;
    };

    // The last file goes, and its folder with it.
    auto file = makeFile ("a.wav");
    // Nonzero counters show whether cleanup resets them.
    state.upload->uploadedBytes = 5;
    state.upload->uploadTotalBytes = 6;
    EXPECT_EQ (keysOf (cleanup (file.getFullPathName())), juce::StringArray ({ "ok" }));
    EXPECT_FALSE (file.exists());
    EXPECT_FALSE (exports.exists());
    EXPECT_EQ (state.upload->uploadedBytes.load(), 0);
    EXPECT_EQ (state.upload->uploadTotalBytes.load(), 0);

    // A file with a sibling, even a hidden one, leaves the folder in place.
    file = makeFile ("b.wav");
    // A hidden file counts as a sibling, so the folder is not empty.
    makeFile (".hidden");
    EXPECT_TRUE (static_cast<bool> (cleanup (file.getFullPathName())["ok"]));
    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (exports.isDirectory());

    // A missing file is no success, but its empty folder still goes.
    exports.getChildFile (".hidden").deleteFile();
    state.upload->uploadedBytes = 5;
    // A missing file fails, yet the counter is still reset and the empty folder still goes.
    EXPECT_FALSE (static_cast<bool> (cleanup (exports.getChildFile ("gone.wav").getFullPathName())["ok"]));
    EXPECT_FALSE (exports.exists());
    EXPECT_EQ (state.upload->uploadedBytes.load(), 0);

    // Neither an empty path nor a folder is deleted.
    state.upload->uploadTotalBytes = 6;
    // An empty path fails too, but the total counter is reset all the same.
    EXPECT_FALSE (static_cast<bool> (cleanup ({})["ok"]));
    EXPECT_EQ (state.upload->uploadTotalBytes.load(), 0);

    exports.getChildFile ("inner").createDirectory();
    // A path naming a directory fails and leaves that directory in place.
    EXPECT_FALSE (static_cast<bool> (cleanup (exports.getChildFile ("inner").getFullPathName())["ok"]));
    EXPECT_TRUE (exports.getChildFile ("inner").isDirectory());
}

} // namespace vexlo::test
