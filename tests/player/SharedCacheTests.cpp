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

        // Exactly one file of the key is left, and it is the whole track.
        const auto files = cacheFolder().findChildFiles (juce::File::findFiles, false, key + ".*");
        ASSERT_EQ (files.size(), 1) << "round " << round;
        EXPECT_EQ (files[0], cacheFile (key)) << "round " << round;
        EXPECT_TRUE (files[0].hasIdenticalContentTo (source)) << "round " << round;
    }
}
} // namespace
