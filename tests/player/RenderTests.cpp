/*
 * Tests ReferenceTrackPlayer's rendering directly through TrackFixture: each test writes a short
 * track, copies it into the cache under a fresh key, loads it, lets the reader buffer all of it,
 * then renders blocks with renderBlock at chosen host times. Most tracks carry a ramp on the left
 * channel, so each output sample shows which file position was played. expectRampFrom turns a
 * start position and a rate ratio into expected values, allowing for the interpolator's two-sample
 * delay and skipping the settling frames after a restart. Cases cover resampling accuracy, locates
 * and loop wraps, silence outside the track or while stopped, the end of the track, blocks longer
 * than prepared, channel mapping and non-finite or oversized file values.
 */
#include "TrackFixture.h"

#include <cmath>
#include <limits>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int blockLength = 512;
// 2^-17, exact in float; a two-second ramp at 44.1 kHz reaches 88200 / 131072, about 0.67, so it
// stays below full scale.
constexpr float rampStep = 1.0f / 131072.0f;

// JUCE's Lagrange interpolator puts out the file position it is at, two file samples late; its
// first four outputs after a reset still mix in its zeroed history.
constexpr double interpolatorDelay = 2.0;
// One more than the four outputs that still mix in history, so checks after a restart start at
// frame 5.
constexpr int settlingFrames = 5;

class Rendering : public TrackFixture
{
protected:
    /** Loads a track from the cache (no server involved) and lets the reader buffer all of it. */
    void loadCached (const juce::File& track)
    {
        const auto key = uniqueName ("render");
        // Copied rather than moved, so a test can keep using the source file.
        ASSERT_TRUE (track.copyFileTo (cacheFile (key)));
        ASSERT_EQ (loadAndWait ("http://127.0.0.1:9/unused", key), (int) vexlo::AudioState::ready);
        letReaderFillBuffer (*player);
    }

    /** Expects the left channel to be the ramp played from file position `startPosition`. */
    static void expectRampFrom (const juce::AudioBuffer<float>& block, double startPosition, double ratio,
                                int firstFrame = settlingFrames, const char* what = "", int endFrame = -1)
    {
        // endFrame -1 means the whole block.
        for (int i = firstFrame; i < (endFrame < 0 ? block.getNumSamples() : endFrame); ++i)
        {
            // Example: from 0.30 s at 44.1 kHz, start 13230 and ratio 0.91875, frame 5 expects
            // rampStep * (13230 + 4.59375 - 2).
            const auto expected = rampStep * (startPosition + i * ratio - interpolatorDelay);
            ASSERT_NEAR (block.getSample (0, i), expected, 2.0e-6) << what << " frame " << i;
        }
    }
};

TEST_F (Rendering, sineAt44100PlaysAt1kHzInA48000HostInSyncWithTheHost)
{
    constexpr double fileRate = 44100.0;
    loadCached (makeTrack ("sine1k.wav", AudioFileType::wav, fileRate, 2, 2.0, sineWave (1000.0, fileRate, 0.5f)));

    constexpr double startTime = 0.25;
    // 94 * 512 = 48128 host frames.
    constexpr int numBlocks = 94; // about one second
    std::vector<float> out;

    for (int b = 0; b < numBlocks; ++b)
    {
        const auto block = renderBlock (*player, startTime + b * blockLength / hostRate, blockLength);
        out.insert (out.end(), block.buffer.getReadPointer (1), block.buffer.getReadPointer (1) + blockLength);
    }

    // Frequency from the rising zero crossings, located between samples.
    std::vector<double> crossings;

    // Each rising crossing is placed by linear interpolation: out[i] = -0.1 and out[i + 1] = 0.3
    // give i + 0.25.
    for (size_t i = settlingFrames; i + 1 < out.size(); ++i)
        if (out[i] < 0.0f && out[i + 1] >= 0.0f)
            crossings.push_back ((double) i + out[i] / (out[i] - out[i + 1]));

    ASSERT_GT (crossings.size(), 900u);
    // Periods counted between the first and last crossings, divided by their span in seconds.
    const auto frequency = (double) (crossings.size() - 1) * hostRate / (crossings.back() - crossings.front());
    EXPECT_NEAR (frequency, 1000.0, 0.05);

    // Every sample is the file's sine at the host's time.
    const auto start = std::floor (startTime * fileRate);
    double worst = 0.0;

    for (size_t i = settlingFrames; i < out.size(); ++i)
    {
        const auto filePosition = start + (double) i * fileRate / hostRate - interpolatorDelay;
        const auto expected = 0.5 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * filePosition / fileRate);
        worst = std::max (worst, std::abs (out[i] - expected));
    }

    // Allowed error of 0.001 against an amplitude of 0.5.
    EXPECT_LT (worst, 1.0e-3);
}

TEST_F (Rendering, followsTheHostThroughLocatesLoopWrapsAndStandstill)
{
    constexpr double fileRate = 44100.0;
    constexpr double ratio = fileRate / hostRate;
    loadCached (makeTrack ("ramp44100.wav", AudioFileType::wav, fileRate, 2, 2.0, rampAndConstant (rampStep, 0.0f)));

    struct Step { const char* what; double time; bool restarts; };
    const double blockTime = blockLength / hostRate;
    // A block one host sample late still continues, while one three samples late or at an
    // unchanged time restarts at the host time.
    const Step steps[] = {
        { "first block",            0.30,                             true  },
        { "next block",             0.30 + blockTime,                 false },
        { "one sample late",        0.30 + 2 * blockTime + 1 / hostRate, false },
        { "locate forward",         1.20,                             true  },
        { "next block",             1.20 + blockTime,                 false },
        { "loop wraps back",        0.50,                             true  },
        { "three samples late",     0.50 + blockTime + 3 / hostRate,  true  },
        { "time stands still",      0.50 + blockTime + 3 / hostRate,  true  },
    };

    double continuedPosition = 0.0;

    for (const auto& step : steps)
    {
        const auto block = renderBlock (*player, step.time, blockLength);
        // On a restart the position is floor(time * fileRate), e.g. 52920 for 1.20 s; otherwise
        // the block continues where the last ended, 512 * 0.91875 = 470.4 file frames later,
        // fraction kept.
        const auto start = step.restarts ? std::floor (step.time * fileRate) : continuedPosition;
        // Continuing blocks are checked from frame 0, since the interpolator's history is already
        // valid.
        expectRampFrom (block.buffer, start, ratio, step.restarts ? settlingFrames : 0, step.what);
        continuedPosition = start + blockLength * ratio;
    }
}

TEST_F (Rendering, silenceOutsideTheTrackAndWhileStoppedThenRestartAtTheHostTime)
{
    // One second at the host rate: 48000 frames and a ratio of 1.
    loadCached (makeTrack ("ramp48000.wav", AudioFileType::wav, hostRate, 2, 1.0, rampAndConstant (rampStep, 0.0f)));

    EXPECT_TRUE (renderBlock (*player, -0.5, blockLength).isSilent());
    // 1.0 s is frame 48000, one past the last frame.
    EXPECT_TRUE (renderBlock (*player, 1.0, blockLength).isSilent()) << "at the end";
    EXPECT_TRUE (renderBlock (*player, 1.5, blockLength).isSilent());
    // 0.5 s is position 24000.
    expectRampFrom (renderBlock (*player, 0.5, blockLength).buffer, 24000.0, 1.0);

    // Stopped: silence even inside the track.
    EXPECT_TRUE (renderBlock (*player, 0.5 + blockLength / hostRate, blockLength, 2, false).isSilent());
    // Playing again two blocks later restarts at the host time, 24000 + 1024, not where it
    // stopped.
    expectRampFrom (renderBlock (*player, 0.5 + 2 * blockLength / hostRate, blockLength).buffer, 24000.0 + 2 * blockLength, 1.0);

    // Before 0 and into the track: silence, then the track from its start on the next block.
    EXPECT_TRUE (renderBlock (*player, -blockLength / hostRate, blockLength).isSilent());
    expectRampFrom (renderBlock (*player, 0.0, blockLength).buffer, 0.0, 1.0);
}

TEST_F (Rendering, theBlockThatReachesTheEndPlaysSilenceAfterIt)
{
    loadCached (makeTrack ("ramp-end.wav", AudioFileType::wav, hostRate, 2, 1.0, rampAndConstant (rampStep, 0.0f)));

    // Ensures the silence checked below cannot come from a buffer that was never written.
    renderBlock (*player, 0.5, blockLength); // leaves other audio in the work buffer

    constexpr int framesLeft = 100;
    // Position 47900; the last 100 file frames reach the output at frames 2 to 101, so only frames
    // from 102 on must be exactly zero.
    const auto block = renderBlock (*player, (48000 - framesLeft) / hostRate, blockLength);
    expectRampFrom (block.buffer, 48000 - framesLeft, 1.0, settlingFrames, "before the end", framesLeft + (int) interpolatorDelay);

    for (int i = framesLeft + (int) interpolatorDelay; i < blockLength; ++i)
        ASSERT_EQ (block.buffer.getSample (0, i), 0.0f) << "frame " << i;

    EXPECT_TRUE (renderBlock (*player, 1.0, blockLength).isSilent());
}

// preparedBlockSize goes to prepare(); hostBlockSize is what is then rendered.
struct LongBlockCase
{
    const char* name;
    double fileRate;
    int preparedBlockSize;
    int hostBlockSize;
};

void PrintTo (const LongBlockCase& c, std::ostream* os) { *os << c.name; }

class LongBlocks : public Rendering, public ::testing::WithParamInterface<LongBlockCase> {};

TEST_P (LongBlocks, needingMoreThanTheWorkBufferStillPlayWithoutGaps)
{
    const auto& c = GetParam();
    const auto ratio = c.fileRate / hostRate;
    // Prepared with a shorter block than later rendered in one case; in the other each 512-frame
    // block reads 4096 file frames at a ratio of 8.
    player->prepare (hostRate, c.preparedBlockSize);
    loadCached (makeTrack (juce::String (c.name) + ".wav", AudioFileType::wav, c.fileRate, 2, 0.25,
                           rampAndConstant (rampStep / (float) ratio, 0.0f)));

    const auto startTime = 0.05;
    auto first = renderBlock (*player, startTime, c.hostBlockSize);
    auto second = renderBlock (*player, startTime + c.hostBlockSize / hostRate, c.hostBlockSize);

    // In host frames the ramp rises by rampStep per frame whatever the file rate.
    const auto startFrames = std::floor (startTime * c.fileRate) / ratio;
    for (int i = settlingFrames; i < c.hostBlockSize; ++i)
    {
        ASSERT_NEAR (first.buffer.getSample (0, i), rampStep * (startFrames + i - interpolatorDelay / ratio), 2.0e-6) << i;
        // The second block continues the first, hostBlockSize host frames further on.
        ASSERT_NEAR (second.buffer.getSample (0, i), rampStep * (startFrames + c.hostBlockSize + i - interpolatorDelay / ratio), 2.0e-6) << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, LongBlocks, ::testing::Values (
    LongBlockCase { "hostBlockLongerThanAnnounced", 48000.0, 64, 4096 },
    LongBlockCase { "fileRateEightTimesTheHost", 384000.0, 512, 512 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct ChannelCase
{
    const char* name;
    int fileChannels;
    int hostChannels;
    // left and right are written to the file's channels, a mono file using only left; expected is
    // what every host channel must hold.
    float left, right, expected;
};

void PrintTo (const ChannelCase& c, std::ostream* os) { *os << c.name; }

class Channels : public Rendering, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P (Channels, mapFileToHostChannels)
{
    const auto& c = GetParam();
    loadCached (makeTrack (juce::String (c.name) + ".wav", AudioFileType::wav, hostRate, c.fileChannels, 1.0,
                           constantLevels (c.left, c.right)));

    const auto block = renderBlock (*player, 0.25, blockLength, c.hostChannels);

    for (int channel = 0; channel < c.hostChannels; ++channel)
        for (int i = settlingFrames; i < blockLength; ++i)
            ASSERT_EQ (block.buffer.getSample (channel, i), c.expected) << "channel " << channel << " frame " << i;
}

INSTANTIATE_TEST_SUITE_P (Cases, Channels, ::testing::Values (
    ChannelCase { "stereoFileOnMonoBusIsTheAverage", 2, 1, 0.25f, 0.75f, 0.5f },
    ChannelCase { "monoFileOnMonoBusUnchanged",      1, 1, 0.625f, 0.0f, 0.625f },
    ChannelCase { "monoFileOnStereoBusOnBoth",       1, 2, 0.625f, 0.0f, 0.625f }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (Rendering, neverPutsOutNonFiniteSamplesOrMoreThanTheHeadroomWhateverTheFileHolds)
{
    // A float WAV at 44.1 kHz, played at 48 kHz so that every output mixes neighbouring file
    // samples: 50 ms sections of huge values, NaN, infinities, a real over within the headroom
    // and a sine, in a different order on each channel.
    constexpr double fileRate = 44100.0;
    constexpr float realOver = 1.25f;
    // Six kinds of 2205-frame (50 ms) sections in a cycle.
    const auto sectionValue = [] (juce::int64 section, juce::int64 frame)
    {
        switch (section % 6)
        {
            case 0:  return (frame % 2 == 0 ? 1.0f : -1.0f) * 1.0e9f;
            case 1:  return std::numeric_limits<float>::quiet_NaN();
            case 2:  return std::numeric_limits<float>::infinity();
            case 3:  return -std::numeric_limits<float>::infinity();
            case 4:  return realOver;
            default: return 0.5f * (float) std::sin (0.1 * (double) frame);
        }
    };

    const auto track = makeTrack ("hot.wav", AudioFileType::wav, fileRate, 2, 1.2,
                                  [&] (int channel, juce::int64 frame) { return sectionValue (frame / 2205 + channel * 3, frame); });

    {
        // The file must really hold what the player is to survive.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> check (wav.createReaderFor (new juce::FileInputStream (track), true));
        ASSERT_NE (check, nullptr);
        juce::AudioBuffer<float> sample (2, 1);
        // Frame 2205 opens left's section 1, so it must read back as NaN.
        check->read (&sample, 0, 1, 2205, true, true);
        ASSERT_TRUE (std::isnan (sample.getSample (0, 0)));
    }

    loadCached (track);
    const auto bound = vexlo::ReferenceTrackPlayer::maxOutputLevel;
    auto overs = 0;

    // The mono host mixes both file channels, so non-finite values meet the other channel's values
    // too.
    for (const auto hostChannels : { 2, 1 })
    {
        // 113 blocks cover the 1.2 s track.
        for (int b = 0; b * blockLength < 1.2 * hostRate; ++b)
        {
            const auto block = renderBlock (*player, b * blockLength / hostRate, blockLength, hostChannels);

            for (int channel = 0; channel < hostChannels; ++channel)
            {
                for (int i = 0; i < blockLength; ++i)
                {
                    const auto value = block.buffer.getSample (channel, i);
                    ASSERT_TRUE (std::isfinite (value) && std::abs (value) <= bound)
                        << value << " on channel " << channel << " of " << hostChannels << " at block " << b << " frame " << i;
                    // Counts outputs equal to realOver, showing in-range values are neither
                    // clipped nor scaled.
                    overs += std::abs (value - realOver) < 1.0e-5f ? 1 : 0;
                }
            }
        }
    }

    EXPECT_GT (overs, 4000) << "a real over within the headroom plays unchanged";
}

TEST_F (Rendering, silenceWithoutATrackAndBeforePrepare)
{
    // The fixture's player has nothing loaded yet.
    EXPECT_TRUE (renderBlock (*player, 0.25, blockLength).isSilent()) << "nothing loaded";

    // A fresh player, loaded and buffered below but never prepared.
    player = std::make_unique<vexlo::ReferenceTrackPlayer> (&shared);
    const auto key = uniqueName ("unprepared");
    ASSERT_TRUE (makeLevelTrack ("level.wav", 0.5f).copyFileTo (cacheFile (key)));
    ASSERT_EQ (loadAndWait ("http://127.0.0.1:9/unused", key), (int) vexlo::AudioState::ready);
    letReaderFillBuffer (*player);

    EXPECT_TRUE (renderBlock (*player, 0.25, blockLength).isSilent()) << "no work buffer yet";
}
} // namespace
