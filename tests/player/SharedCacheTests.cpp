#include "TrackFixture.h"

namespace
{
constexpr int ready = (int) vexlo::AudioState::ready;

/** Two players in one process share the cache folder, as two plug-in instances do. */
class SharedCache : public TrackFixture
{
protected:
    void SetUp() override
    {
        TrackFixture::SetUp();
        other = std::make_unique<vexlo::ReferenceTrackPlayer> (&otherShared);
        other->prepare (48000.0, 512);
    }

    void TearDown() override
    {
        other.reset();
        TrackFixture::TearDown();
    }

    vexlo::SharedPlaybackState otherShared;
    std::unique_ptr<vexlo::ReferenceTrackPlayer> other;
};

TEST_F (SharedCache, twoPlayersLoadingOneKeyAtOnceBothGetTheTrack)
{
    const auto source = makeLevelTrack ("shared.wav", 0.5f, 2.0);
    const auto url = nginx().url ("/files/shared.wav");

    for (int round = 0; round < 50; ++round)
    {
        const auto key = uniqueName ("shared");

        player->load (url, key);
        other->load (url, key);

        ASSERT_TRUE (waitFor ([&] { return player->state.load() >= ready && other->state.load() >= ready; }, 20000))
            << "round " << round;

        EXPECT_EQ (player->state.load(), ready) << "round " << round;
        EXPECT_EQ (other->state.load(), ready) << "round " << round;

        // Exactly the download, whole, and its decoded form are left of the key: no
        // temporary file of either player's download or decoding.
        auto files = cacheFilesOf (key);
        files.sort (false);
        ASSERT_EQ (files, juce::StringArray (key + ".bin", key + ".pcm")) << "round " << round;
        EXPECT_TRUE (cacheFile (key).hasIdenticalContentTo (source)) << "round " << round;
    }
}
} // namespace
