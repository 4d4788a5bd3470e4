/*
 * Tests when ReferenceTrackPlayer::load skips a request, joins a running transfer or starts again,
 * and that prefetch only fills the cache. Each test serves constant-level WAVs through the
 * misbehaving server's throttle path, so the rendered level shows which track is installed and the
 * server's request log shows how many transfers went out. The skip tests vary the cache key and
 * URL while a load is ready or pending. The retry tests first make a load fail in one of three
 * ways, then repair the cause and load again.
 */
#include "TrackFixture.h"

#include "processor/AudioCache.h"

namespace
{
// state.load() and loadAndWait give ints, so the enum is compared by its integer value.
constexpr int ready = (int) vexlo::AudioState::ready;

class SkipRule : public TrackFixture
{
protected:
    void SetUp() override
    {
        TrackFixture::SetUp();
        // The two tracks differ only in level: a rendered 0.25 means quiet.wav is playing, and
        // 0.75 means loud.wav.
        makeLevelTrack ("quiet.wav", 0.25f);
        makeLevelTrack ("loud.wav", 0.75f);
    }

    // About 1.5 s per download of a 1 s track (384 KiB in 16 KiB chunks).
    juce::String slowUrl (const juce::String& name) { return misbehaving().url ("/throttle/" + name + "?ms=60"); }
    // The same throttle path with no delay. It still logs "begin" and "end" lines, so fast loads
    // are counted like slow ones.
    juce::String fastUrl (const juce::String& name) { return misbehaving().url ("/throttle/" + name + "?ms=0"); }
};

// The quiet track is loaded and ready. A second load then names loud.wav under the same key. The
// state stays ready, the level stays 0.25, and only one request is logged, so the second URL was
// never fetched.
TEST_F (SkipRule, sameKeyWhileReadyKeepsTheTrackEvenForAnotherUrl)
{
    const auto key = uniqueName ("ready");
    ASSERT_EQ (loadAndWait (fastUrl ("quiet.wav"), key), ready);

    player->load (fastUrl ("loud.wav"), key);

    EXPECT_EQ (player->state.load(), ready);
    EXPECT_TRUE (player->isReady());
    EXPECT_FLOAT_EQ (renderedLevel(), 0.25f);
    // Passing "/" counts every logged request, whatever its path.
    EXPECT_EQ (misbehaving().countRequests ("/"), 1);
}

TEST_F (SkipRule, sameKeyAndUrlWhilePendingIsNotRestarted)
{
    const auto key = uniqueName ("pending");
    player->load (slowUrl ("quiet.wav"), key);
    // Waits until the first transfer has begun, so the second load meets it while it is still
    // pending.
    ASSERT_TRUE (waitFor ([&] { return misbehaving().countRequests ("/") == 1; }, 5000));

    player->load (slowUrl ("quiet.wav"), key);
    // The key's ".bin" appears only when the download ends, which takes about 1.5 s here. Its
    // absence right after load shows the call did not block.
    EXPECT_FALSE (cacheFile (key).exists()) << "returned at once, without waiting for the download";

    ASSERT_TRUE (waitFor ([&] { return player->isReady(); }, 20000));
    EXPECT_EQ (misbehaving().countRequests ("/"), 1);
}

TEST_F (SkipRule, withoutKeyTheSameUrlWhilePendingStartsAgainAndFindsItCached)
{
    const auto url = slowUrl ("quiet.wav");
    player->load (url, {});
    ASSERT_TRUE (waitFor ([&] { return misbehaving().countRequests ("/") == 1; }, 5000));

    // The running transfer goes on for the new load, which neither waits for it nor starts another.
    player->load (url, {});
    // With an empty key, the cache name comes from the URL: AudioCache::getBaseName (url, {}) plus
    // ".bin".
    const auto cached = cacheFolder().getChildFile (vexlo::AudioCache::getBaseName (url, {}) + ".bin");
    EXPECT_FALSE (cached.existsAsFile()) << "returned at once, without waiting for the running download";

    ASSERT_TRUE (waitFor ([&] { return player->isReady(); }, 20000));
    EXPECT_EQ (player->state.load(), ready);
    EXPECT_EQ (misbehaving().countRequests ("/"), 1);
    EXPECT_FLOAT_EQ (renderedLevel(), 0.25f);
}

TEST_F (SkipRule, withoutKeyTheSameUrlWhileReadyIsSkipped)
{
    // The unique "&id=" query makes this URL, and so its URL-derived cache name, different from
    // every other test's.
    const auto url = fastUrl ("loud.wav") + "&id=" + uniqueName ("u");
    ASSERT_EQ (loadAndWait (url, {}), ready);

    player->load (url, {});
    EXPECT_EQ (player->state.load(), ready) << "a load that is not skipped shows 1 at once";
    EXPECT_TRUE (player->isReady());
}

//==============================================================================
struct Retry
{
    // Used for the cache key, the served file name and the test name.
    const char* name;
    vexlo::AudioState failure;
};

// Lets googletest print a parameter by its name instead of its raw bytes.
void PrintTo (const Retry& c, std::ostream* os) { *os << c.name; }

class Retries : public SkipRule, public ::testing::WithParamInterface<Retry> {};

// Each parameter makes the first load end in its failure state. The test then repairs the cause
// and loads the same key and URL again. The retry must be ready at 0.75 and must have made a
// second request.
TEST_P (Retries, theSameKeyAndUrlLoadAgainAfterAFailure)
{
    const auto failure = GetParam().failure;
    const auto key = uniqueName (GetParam().name);
    const auto name = key + ".wav";
    const auto url = fastUrl (name);

    switch (failure)
    {
        case vexlo::AudioState::sourceUnavailable:
            // No file is written, so the request has nothing to serve.
            break; // nothing served yet

        case vexlo::AudioState::unsupportedFormat:
            // A captive portal answers every URL with its sign-in page.
            www().getChildFile (name).replaceWithText ("<!DOCTYPE html><html><head><title>Sign in</title></head>"
                                                       "<body><form action=\"/accept\"><button>Connect</button></form></body></html>\n");
            break;

        // The track itself is fine, but the cache folder is replaced by a plain file, so nothing
        // can be written into the cache.
        case vexlo::AudioState::cacheError:
            makeLevelTrack (name, 0.75f);
            ASSERT_TRUE (cacheFolder().deleteRecursively());
            ASSERT_TRUE (cacheFolder().replaceWithText ("in the way"));
            break;

        default:
            // Any other state listed in the parameters would have no setup here.
            FAIL();
    }

    // loadAndWait returns the state the player settled in.
    ASSERT_EQ (loadAndWait (url, key), (int) failure);

    // Whatever failed is mended, and the page asks for the same track again: it can neither see
    // nor touch the cache.
    www().getChildFile (name).deleteFile();

    // Only the cacheError case leaves a plain file in place of the folder.
    if (cacheFolder().existsAsFile())
    {
        cacheFolder().deleteFile();
        cacheFolder().createDirectory();
    }

    // The served file was deleted first because makeTrack writes nothing when a file of that name
    // exists. That deletion is what lets the 0.75 WAV replace the HTML page.
    makeLevelTrack (name, 0.75f);

    EXPECT_EQ (loadAndWait (url, key), ready);
    EXPECT_FLOAT_EQ (renderedLevel(), 0.75f);
    // One request for the failed attempt and one for the retry.
    EXPECT_EQ (misbehaving().countRequests ("/"), 2) << "the retry fetched the track again";
}

// The third argument names each instance after Retry::name, for example
// Failures/Retries.theSameKeyAndUrlLoadAgainAfterAFailure/cacheError.
INSTANTIATE_TEST_SUITE_P (Failures, Retries, ::testing::Values (
    Retry { "sourceUnavailable", vexlo::AudioState::sourceUnavailable },
    Retry { "unsupportedFormat", vexlo::AudioState::unsupportedFormat },
    Retry { "cacheError",        vexlo::AudioState::cacheError }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
using Prefetch = SkipRule;

// A load and a prefetch of the same key and URL must run as two parallel transfers. The track must
// still end up ready at 0.75, and the key must be left with exactly two cache files.
TEST_F (Prefetch, runsBesideALoadOfTheSameKey)
{
    const auto key = uniqueName ("both");
    player->load (slowUrl ("loud.wav"), key);
    player->prefetch (slowUrl ("loud.wav"), key);

    ASSERT_TRUE (waitFor ([&] { return player->isReady(); }, 20000));
    // Waits until every "begin" has a matching "end", so the log below is complete.
    ASSERT_TRUE (misbehaving().waitUntilIdle (20000));

    const auto log = misbehaving().requestLog();
    ASSERT_EQ (misbehaving().countRequests ("/"), 2);
    // log[0] is the first "begin". If the first transfer had finished before the second started,
    // log[1] would be its "end".
    EXPECT_TRUE (log[1].startsWith ("begin")) << "both transfers ran at the same time: " << log.joinIntoString (" | ");

    // The job that finished second found the track in place and dropped its own file: the
    // download and the load's decoded form are left.
    EXPECT_TRUE (waitFor ([&] { return cacheFolder().findChildFiles (juce::File::findFiles, false, key + ".*").size() == 2; }, 2000));
    EXPECT_TRUE (cacheFile (key).existsAsFile());
    EXPECT_FLOAT_EQ (renderedLevel(), 0.75f);
}

TEST_F (Prefetch, fillsOnlyTheCache)
{
    const auto cachedKey = uniqueName ("cached");
    // loud.wav already exists from SetUp, so this returns it unchanged. The copy acts as a
    // finished download under cachedKey.
    makeLevelTrack ("loud.wav", 0.75f).copyFileTo (cacheFile (cachedKey));

    // Of these three calls, one has no key, one has no URL, and one names a key that is already
    // cached. The request count below shows that none of them reaches the server.
    player->prefetch (fastUrl ("loud.wav"), {});
    player->prefetch ({}, uniqueName ("nourl"));
    player->prefetch (fastUrl ("loud.wav"), cachedKey);

    const auto key = uniqueName ("later");
    player->prefetch (fastUrl ("quiet.wav"), key);

    ASSERT_TRUE (waitFor ([&] { return cacheFile (key).existsAsFile(); }, 20000));
    ASSERT_TRUE (misbehaving().waitUntilIdle (5000));
    EXPECT_EQ (misbehaving().countRequests ("/"), 1) << "only the prefetch of an uncached key goes out";
    // Prefetch leaves the player's state and installed track alone.
    EXPECT_EQ (player->state.load(), (int) vexlo::AudioState::idle);
    EXPECT_FALSE (player->isReady());

    // The later load finds it in the cache, whatever its URL.
    EXPECT_EQ (loadAndWait (fastUrl ("loud.wav"), key), ready);
    EXPECT_EQ (misbehaving().countRequests ("/"), 1);
    // The level is 0.25 from the prefetched quiet.wav, even though this load names loud.wav.
    EXPECT_FLOAT_EQ (renderedLevel(), 0.25f);
}
} // namespace
