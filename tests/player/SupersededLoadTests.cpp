/*
 * Tests that a newer load or an unload supersedes a running load. The earlier job's track must
 * never appear, its transfer must end promptly, and it must leave nothing in the cache. Four
 * tracks with distinct levels and lengths are served, so the rendered level and the published
 * duration each identify the winning track. expectNothingChangesOnceTheServerIsIdle re-checks the
 * outcome after every transfer has ended, to catch late effects of superseded jobs. The last tests
 * randomise loads and unloads, and destroy the player while the server holds its transfers.
 */
#include "TrackFixture.h"

#include <cstdio>

namespace
{
constexpr int ready = (int) vexlo::AudioState::ready;

class SupersededLoads : public TrackFixture
{
protected:
    // Indexed like trackName: track 2 is level2.wav, plays at 0.5 and lasts 0.75 s.
    static constexpr float levels[] = { 0.125f, 0.25f, 0.5f, 0.75f };
    static constexpr double lengths[] = { 1.0, 1.25, 0.75, 1.5 };

    void SetUp() override
    {
        TrackFixture::SetUp();

        for (int i = 0; i < 4; ++i)
            makeLevelTrack (trackName (i), levels[i], lengths[i]);
    }

    static juce::String trackName (int i) { return "level" + juce::String (i) + ".wav"; }

    // msPerChunk is the server's delay between chunks; 0 serves at full speed.
    juce::String throttledUrl (int track, int msPerChunk)
    {
        return misbehaving().url ("/throttle/" + trackName (track) + "?ms=" + juce::String (msPerChunk));
    }

    /** After the last call: nothing a superseded job does later may show. */
    void expectNothingChangesOnceTheServerIsIdle (int expectedState, bool expectReady, float expectedLevel)
    {
        ASSERT_TRUE (misbehaving().waitUntilIdle (30000));
        // An idle server only means the transfers are over, so the short sleep gives jobs time to
        // finish their file steps before the checks.
        juce::Thread::sleep (300); // jobs finish moving and opening after their transfer

        EXPECT_EQ (player->state.load(), expectedState);
        EXPECT_EQ (player->isReady(), expectReady);
        EXPECT_FLOAT_EQ (renderedLevel(), expectedLevel);
    }
};

// Track 0 downloads slowly while track 3 loads fast under another key. Track 3 must win on both
// level (0.75) and duration (1.5 s), and must still hold after the slow job has finished.
TEST_F (SupersededLoads, aNewerLoadWinsOverTheRunningOne)
{
    player->load (throttledUrl (0, 60), uniqueName ("first"));
    ASSERT_TRUE (waitFor ([&] { return misbehaving().countRequests ("/") == 1; }, 5000));

    player->load (throttledUrl (3, 0), uniqueName ("second"));

    ASSERT_TRUE (waitFor ([&] { return player->isReady(); }, 20000));
    EXPECT_FLOAT_EQ (renderedLevel(), levels[3]);
    EXPECT_DOUBLE_EQ (publishedDuration(), lengths[3]);

    expectNothingChangesOnceTheServerIsIdle (ready, true, levels[3]);
    EXPECT_DOUBLE_EQ (publishedDuration(), lengths[3]);
}

TEST_F (SupersededLoads, switchingTrackEndsTheFirstDownloadAndStartsTheNextAtOnce)
{
    // About 4 s for the whole first track (36 chunks, 120 ms apart).
    const auto firstKey = uniqueName ("switched-away");
    const auto firstUrl = throttledUrl (3, 120);
    const auto firstPath = firstUrl.fromFirstOccurrenceOf ("127.0.0.1", false, false).fromFirstOccurrenceOf ("/", true, false);

    player->load (firstUrl, firstKey);
    ASSERT_TRUE (waitFor ([&] { return misbehaving().countRequests ("/") == 1; }, 5000));
    // Lets the first transfer get well under way before switching.
    juce::Thread::sleep (500);

    const auto switched = juce::Time::getMillisecondCounterHiRes();
    player->load (throttledUrl (0, 0), uniqueName ("switched-to"));
    // Measures only the load call itself, not the time until the track is ready.
    const auto loadMs = juce::Time::getMillisecondCounterHiRes() - switched;

    ASSERT_TRUE (waitFor ([&] { return player->isReady(); }, 20000));
    const auto readyMs = juce::Time::getMillisecondCounterHiRes() - switched;

    // The server's "end" line shows when the first connection actually closed.
    ASSERT_TRUE (waitFor ([&] { return misbehaving().requestLog().contains ("end " + firstPath); }, 20000));
    const auto closedMs = juce::Time::getMillisecondCounterHiRes() - switched;

    std::printf ("load returned after %.1f ms, the new track was ready after %.0f ms, the server saw the first "
                 "download end after %.0f ms (it needed about 3500 ms more)\n", loadMs, readyMs, closedMs);

    EXPECT_LT (loadMs, 500.0);
    EXPECT_LT (readyMs, 2000.0) << "the new track waited for the first download";
    // 2000 ms is far below the roughly 3500 ms the first download still needed, so passing means
    // the transfer was cut short.
    EXPECT_LT (closedMs, 2000.0) << "the first download's connection stayed open";
    EXPECT_EQ (player->state.load(), ready);
    EXPECT_FLOAT_EQ (renderedLevel(), levels[0]);

    // Nothing of the cancelled transfer stays in the cache.
    EXPECT_TRUE (cacheFolder().findChildFiles (juce::File::findFiles, false, firstKey + ".*").isEmpty());
}

TEST_F (SupersededLoads, unloadDuringADownloadEndsItAndShowsIdle)
{
    // About 3 s per download.
    const auto key = uniqueName ("dropped");
    // 1.25 s of audio at 120 ms per chunk.
    player->load (throttledUrl (1, 120), key);
    ASSERT_TRUE (waitFor ([&] { return misbehaving().countRequests ("/") == 1; }, 5000));

    const auto unloaded = juce::Time::getMillisecondCounterHiRes();
    player->unload();
    const auto unloadMs = juce::Time::getMillisecondCounterHiRes() - unloaded;

    // No download is under way any more, and the page sees that no track is coming.
    EXPECT_EQ (player->state.load(), (int) vexlo::AudioState::idle);
    EXPECT_LT (unloadMs, 500.0);

    ASSERT_TRUE (misbehaving().waitUntilIdle (2000)) << "the download's connection stayed open";
    // renderedLevel gives 0 when nothing plays, so this also checks that no track is installed.
    expectNothingChangesOnceTheServerIsIdle ((int) vexlo::AudioState::idle, false, 0.0f);
    EXPECT_EQ (publishedDuration(), 0.0);
    EXPECT_TRUE (cacheFolder().findChildFiles (juce::File::findFiles, false, key + ".*").isEmpty());
}

TEST_F (SupersededLoads, racingLoadsAndUnloadsNeverLeaveAStaleTrack)
{
    // The seed goes into the failure trace, so a failing sequence can be rerun with the same
    // random values.
    const auto seed = juce::Random::getSystemRandom().nextInt64();
    SCOPED_TRACE ("seed " + std::to_string (seed));
    juce::Random random (seed);

    // -1 means the last action was an unload, so no track should be ready.
    int current = -1;

    for (int step = 0; step < 30; ++step)
    {
        // About one step in four unloads. The others load a random track with 0 to 14 ms per
        // chunk, then wait 0 to 59 ms.
        if (random.nextInt (4) == 0)
        {
            player->unload();
            current = -1;
        }
        else
        {
            current = random.nextInt (4);
            player->load (throttledUrl (current, random.nextInt (15)), uniqueName ("race"));
        }

        juce::Thread::sleep (random.nextInt (60));

        // While ready, the installed reader is the one of the last load.
        if (player->isReady())
        {
            // A ready player right after an unload would be showing a track that should be gone.
            ASSERT_NE (current, -1);
            EXPECT_FLOAT_EQ (renderedLevel(), levels[current]) << "step " << step;
        }
    }

    player->unload();
    // Whatever state unload sets is recorded, and must not change once the superseded jobs are
    // done.
    const auto stateAfterUnload = player->state.load();
    expectNothingChangesOnceTheServerIsIdle (stateAfterUnload, false, 0.0f);

    // A final load checks that the races left the player able to load normally.
    player->load (throttledUrl (2, 0), uniqueName ("final"));
    ASSERT_TRUE (waitFor ([&] { return player->isReady(); }, 20000));
    EXPECT_FLOAT_EQ (renderedLevel(), levels[2]);
    EXPECT_DOUBLE_EQ (publishedDuration(), lengths[2]);
}

//==============================================================================
class StalledTransfers : public SupersededLoads, public ::testing::WithParamInterface<const char*> {};

// The parameter selects a server path that keeps both the load's and the prefetch's transfers
// open. Destroying the player must end them in under 5 s and leave no "stalled-" files in the
// cache.
TEST_P (StalledTransfers, endPromptlyWhenThePlayerIsDestroyed)
{
    const auto loadKey = uniqueName ("stalled-load");
    const auto prefetchKey = uniqueName ("stalled-prefetch");
    const auto url = misbehaving().url (juce::String (GetParam()) + trackName (0));

    player->load (url, loadKey);
    player->prefetch (url, prefetchKey);
    // Both transfers must be open before the player is destroyed.
    ASSERT_TRUE (waitFor ([&] { return misbehaving().countRequests ("/") == 2; }, 5000));

    // The server holds both transfers for a minute; the pools would wait 5 s each.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    player.reset();
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;

    EXPECT_LT (elapsedMs, 5000.0);
    EXPECT_TRUE (cacheFolder().findChildFiles (juce::File::findFiles, false, "stalled-*").isEmpty());
}

// substr (1, 4) gives the test names "stal" for "/stall/" and "hang" for "/hang/".
INSTANTIATE_TEST_SUITE_P (Servers, StalledTransfers, ::testing::Values ("/stall/", "/hang/"),
                          [] (const auto& info) { return std::string (info.param).substr (1, 4); });
} // namespace
