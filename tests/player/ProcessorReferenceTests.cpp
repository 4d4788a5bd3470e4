/*
 * Tests the processor's reference mode through processBlock, with a play head whose time the
 * fixture advances by one block after each call. Each fixture writes a two-second constant-level
 * WAV at the host rate, moves it into the audio cache under a fresh key and hands that key to the
 * processor, which opens it from the cache. The tests check the gain ramp, bit-exact pass-through
 * in other modes, which duration is reported before and after the track opens, and, with an
 * AudioThreadProbe around each processBlock, the allocations and locks on the audio thread. A last
 * test bounces a thirty-second track at full speed, in real time and offline, and counts silent
 * frames.
 */
#include "common/probe/AudioThreadProbe.h"
#include "common/StubDaw.h"
#include "PlayerTestSupport.h"

#include "processor/AudioCache.h"
#include "processor/VexloProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>

namespace
{
// Equal to the track's rate, so the player needs no resampling and output levels can be compared
// exactly.
constexpr double hostRate = 48000.0;
constexpr int blockLength = 512;
constexpr float trackLevel = 0.8f;

/** A host transport that plays on from a start time, one block per processBlock. */
struct PlayingHead : juce::AudioPlayHead
{
    // Host time reported to the processor; process() advances it by blockLength / hostRate after
    // each block, so consecutive calls look like continuous playback.
    double seconds = 0.0;
    bool playing = true;

    // Builds a fresh PositionInfo on each call with only the playing flag and the time set.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSeconds (seconds);
        return info;
    }
};

class ReferenceMode : public ::testing::Test
{
protected:
    // The play head and stub DAW are set before prepareToPlay. The track is moved into the cache
    // as key + ".bin", the name under which the cache holds a key's file.
    void SetUp() override
    {
        processor.setPlayHead (&head);
        vexlo::test::useStubDaw (processor);
        processor.prepareToPlay (hostRate, blockLength);

        // A 48 kHz track in a 48 kHz host comes out sample for sample, so levels are exact.
        const auto track = scratchFolder().getChildFile (uniqueName ("level") + ".wav");
        writeAudioFile (track, AudioFileType::wav, hostRate, 2, (juce::int64) (2 * hostRate), constantLevels (trackLevel, trackLevel));
        key = uniqueName ("processor");
        ASSERT_TRUE (track.moveFileTo (vexlo::AudioCache::getFolder().getChildFile (key + ".bin")));

        // 42.0 stands as the duration only until the track opens; the third test checks that the
        // decoded 2 s then replaces it.
        processor.setTrackData ("http://127.0.0.1:9/unused", 42.0, key);
        // Loading runs on another thread; this waits up to ten seconds for the player to report
        // ready.
        ASSERT_TRUE (waitFor ([this] { return processor.player.isReady(); }, 10000));

        processor.sharedState.playMode = (int) vexlo::PlayMode::reference;
        process();                 // the buffered reader starts reading at the host time
        // Gives the buffered reader's thread time to read ahead from time 0 before the locate to
        // 0.25 s.
        juce::Thread::sleep (300);
        head.seconds = 0.25;
        process();                 // a locate: the interpolators settle within this block
    }

    // Detaches the play head so the processor no longer points at the fixture's head.
    void TearDown() override { processor.setPlayHead (nullptr); }

    // Fills both channels with `input`; in reference mode none of it survives, as the exact track
    // level in the first test shows.
    juce::AudioBuffer<float> process (float input = 0.3f)
    {
        juce::AudioBuffer<float> buffer (2, blockLength);

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), input, blockLength);

        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        head.seconds += blockLength / hostRate;
        return buffer;
    }

    double duration()
    {
        // The duration is read under sharedState.trackLock rather than as a plain field read.
        const juce::ScopedLock sl (processor.sharedState.trackLock);
        return processor.sharedState.trackDurationSeconds;
    }

    PlayingHead head;
    VexloProcessor processor;
    juce::String key;
};

// 960 frames is 20 ms at 48 kHz. Across three blocks frame i holds 1 - 0.5 * (i + 1) / 960 of the
// level, so frame 479 is at 0.75 and frame 959 reaches 0.5.
TEST_F (ReferenceMode, gainChangeRampsLinearlyAndLandsAfter960Frames)
{
    EXPECT_EQ (process().getSample (0, 100), trackLevel) << "gain 1.0";

    processor.sharedState.referenceGain = 0.5f;
    std::vector<float> left, right;

    for (int b = 0; b < 3; ++b)
    {
        const auto block = process();
        left.insert (left.end(), block.getReadPointer (0), block.getReadPointer (0) + blockLength);
        right.insert (right.end(), block.getReadPointer (1), block.getReadPointer (1) + blockLength);
    }

    for (int i = 0; i < 959; ++i)
    {
        // i + 1 because frame 0 already takes one step: frame 0 is at 1 - 0.5 / 960.
        ASSERT_NEAR (left[(size_t) i] / trackLevel, 1.0 - 0.5 * (i + 1) / 960.0, 1.0e-5) << "frame " << i;
        ASSERT_EQ (left[(size_t) i], right[(size_t) i]) << "both channels get the same gain";
    }

    // From frame 959 on, the gain has landed and stays exactly 0.5, so the sample equals 0.8f *
    // 0.5f bit for bit.
    for (size_t i = 959; i < left.size(); ++i)
        ASSERT_EQ (left[i], trackLevel * 0.5f) << "frame " << i;
}

TEST_F (ReferenceMode, otherModesPassTheBlockThroughBitForBit)
{
    processor.sharedState.playMode = (int) vexlo::PlayMode::passThrough;
    // A gain of 0.5 that pass-through must not apply.
    processor.sharedState.referenceGain = 0.5f;

    juce::Random random (7);
    juce::AudioBuffer<float> input (2, blockLength);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockLength; ++i)
            input.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    input.setSample (0, 3, 1.0e-40f); // a denormal stays as it is too

    for (int b = 0; b < 4; ++b)
    {
        juce::AudioBuffer<float> buffer (input);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (std::memcmp (buffer.getReadPointer (c), input.getReadPointer (c), sizeof (float) * blockLength), 0);
    }

    // The gain did not move while passing through: back in reference mode the ramp starts at 1.0.
    processor.sharedState.playMode = (int) vexlo::PlayMode::reference;
    // A locate to 0.5 s: the first process() restarts playback, and its block already uses the
    // ramp's first 512 frames.
    head.seconds = 0.5;
    process();
    const auto block = process();
    // The second block's frame 0 is ramp frame 512, so it holds 1 - 0.5 * 513 / 960 of the level;
    // a ramp that had moved during pass-through would give another value.
    EXPECT_NEAR (block.getSample (0, 0) / trackLevel, 1.0 - 0.5 * (blockLength + 1) / 960.0, 1.0e-5);
}

TEST_F (ReferenceMode, trackDataAndUnloadSetTheDurationAndTheTrack)
{
    EXPECT_DOUBLE_EQ (duration(), 2.0) << "the decoded length replaced the page's 42 s";

    processor.unloadTrack();
    EXPECT_EQ (duration(), 0.0);
    EXPECT_FALSE (processor.player.isReady());
    // getMagnitude scans every channel; with the track unloaded the 0.3 input level is not passed
    // on.
    EXPECT_EQ (process().getMagnitude (0, blockLength), 0.0f);

    // A key with no file in the cache: the track never opens, so the given 42 s stays the
    // duration.
    processor.setTrackData ("http://127.0.0.1:9/unused", 42.0, uniqueName ("never-there"));
    EXPECT_EQ (duration(), 42.0) << "the page's value until the track opens";
}

TEST_F (ReferenceMode, audioThreadNeverAllocatesAndOnlyTryLocksThePlayer)
{
    // AudioThreadProbe reports isCounting() false in builds where it counts nothing, so the test
    // is skipped there.
    if (! AudioThreadProbe::isCounting())
        GTEST_SKIP() << "a sanitizer build counts nothing";

    struct Case { const char* what; vexlo::PlayMode mode; bool playing; };

    for (const auto& c : { Case { "reference, playing", vexlo::PlayMode::reference, true },
                           Case { "reference, stopped", vexlo::PlayMode::reference, false },
                           Case { "pass-through", vexlo::PlayMode::passThrough, true } })
    {
        processor.sharedState.playMode = (int) c.mode;
        head.playing = c.playing;
        processor.sharedState.referenceGain = 0.25f;

        juce::AudioBuffer<float> buffer (2, blockLength);
        juce::MidiBuffer midi;
        constexpr int blocks = 50;
        // Totals over 50 blocks; the play head keeps advancing, so the playing cases render
        // successive positions and never relocate.
        int64_t allocations = 0, locks = 0, tryLocks = 0;

        for (int b = 0; b < blocks; ++b)
        {
            AudioThreadProbe probe;
            processor.processBlock (buffer, midi);
            allocations += probe.allocations();
            locks += probe.blockingLocks();
            tryLocks += probe.tryLocks();
            head.seconds += blockLength / hostRate;
        }

        // Only reference mode with the transport playing renders the player; the stopped and
        // pass-through cases expect no locks at all.
        const auto renders = c.mode == vexlo::PlayMode::reference && c.playing;
        EXPECT_EQ (allocations, 0) << c.what;
        EXPECT_EQ (tryLocks, renders ? blocks : 0) << c.what << ": the player's lock, once per block";

        // The one blocking lock is JUCE's buffered reader's own, held by its thread only to swap blocks.
        EXPECT_EQ (locks, renders ? blocks : 0) << c.what;
    }
}
// A bounce renders far faster than real time. Offline the player waits for its reader, so the
// bounce holds every frame of the track; in real time it may not wait and leaves gaps instead
// (their number, printed for comparison, depends on the machine).
TEST (OfflineBounce, aThirtySecondTrackRenderedAtFullSpeedHasNoSilentFrameInsideTheTrack)
{
    constexpr double seconds = 30.0;
    // 30 s at 48 kHz, 1,440,000 frames.
    constexpr auto trackFrames = (juce::int64) (seconds * hostRate);
    const auto key = uniqueName ("bounce");

    const auto track = scratchFolder().getChildFile (key + ".wav");
    writeAudioFile (track, AudioFileType::wav, hostRate, 2, trackFrames, constantLevels (trackLevel, trackLevel));
    // No fixture has prepared the cache folder in this test, so it is created before the track is
    // moved in.
    ASSERT_TRUE (vexlo::AudioCache::getFolder().createDirectory());
    ASSERT_TRUE (track.moveFileTo (vexlo::AudioCache::getFolder().getChildFile (key + ".bin")));

    // Each pass builds a fresh processor on the same cached key: first real time, then offline.
    // setNonRealtime is called before prepareToPlay.
    for (const auto offline : { false, true })
    {
        PlayingHead head;
        VexloProcessor processor;
        vexlo::test::useStubDaw (processor);
        processor.setPlayHead (&head);
        processor.setNonRealtime (offline);
        processor.prepareToPlay (hostRate, blockLength);

        processor.setTrackData ("http://127.0.0.1:9/unused", seconds, key);
        ASSERT_TRUE (waitFor ([&] { return processor.player.isReady(); }, 10000));
        processor.sharedState.playMode = (int) vexlo::PlayMode::reference;

        juce::AudioBuffer<float> buffer (2, blockLength);
        juce::MidiBuffer midi;
        juce::int64 silentFrames = 0;
        const auto started = juce::Time::getMillisecondCounterHiRes();

        // The head time is set from the frame count on each block instead of being accumulated;
        // 2813 blocks cover the track, the last one running 256 frames past its end.
        for (juce::int64 frame = 0; frame < trackFrames; frame += blockLength)
        {
            head.seconds = (double) frame / hostRate;
            processor.processBlock (buffer, midi);

            // The interpolator's first outputs after the start still hold its empty history, and
            // the last block runs past the end of the track.
            for (int i = 0; i < blockLength; ++i)
                if (frame + i >= 5 && frame + i < trackFrames - 2 && buffer.getSample (0, i) == 0.0f)
                    ++silentFrames;
        }

        const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;
        std::cout << (offline ? "offline" : "real-time") << " render of " << seconds << " s took " << elapsedMs
                  << " ms (" << seconds * 1000.0 / elapsedMs << "x real time): " << silentFrames << " silent frames\n";

        // Only the offline count is asserted; the real-time count is printed for comparison.
        if (offline)
            EXPECT_EQ (silentFrames, 0);

        // Detaches the play head before processor and head go out of scope.
        processor.setPlayHead (nullptr);
    }
}
} // namespace
