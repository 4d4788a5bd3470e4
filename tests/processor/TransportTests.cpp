/*
 * Each case sets the host tick rates, which are namespace-level values read by every processor. It
 * also seeds a stored tempo and earlier loop and position values. It then runs one processBlock
 * against a FakePlayHead and checks what the processor publishes to hostBpm, the time signature
 * and sharedState. The table shows that tempo is scaled by the tick ratio only when both rates are
 * non-zero, and that loop points in quarter notes become seconds only for a positive tempo. A
 * field the host leaves out keeps its earlier value. The remaining tests cover a missing play head
 * or position, and a stopped host.
 */
#include "FakePlayHead.h"

#include "aax/HostTickRates.h"
#include "processor/VexloProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace
{
constexpr auto nan = std::numeric_limits<double>::quiet_NaN();

struct PositionCase
{
    const char* name;
    uint32_t ticksPerQuarter = 0;
    uint32_t ticksPerBeat = 0;
    double storedBpm = 120.0;              // hostBpm before the block
    std::optional<double> bpm;             // tempo in the host position
    std::optional<double> seconds;
    std::optional<std::pair<double, double>> loopQuarters;
    double expectedBpm;
    double expectedLoopStart;              // previous value is 0.5 / 0.75
    double expectedLoopEnd;
    double expectedPosition;               // previous value is 7.0
};

void PrintTo (const PositionCase& c, std::ostream* os) { *os << c.name; }

// The fixture exists only for TearDown, which puts the shared tick rates back to zero so later
// tests see no scaling.
class ProcessorTransport : public ::testing::TestWithParam<PositionCase>
{
protected:
    void TearDown() override
    {
        vexlo::hostTicksPerQuarter = 0;
        vexlo::hostTicksPerBeat = 0;
    }
};

TEST_P (ProcessorTransport, publishesHostPosition)
{
    const auto& c = GetParam();
    // With 960 ticks per quarter and 480 per beat, the cases expect 120 bpm from the host to be
    // published as 120 × 480 / 960 = 60.
    vexlo::hostTicksPerQuarter = c.ticksPerQuarter;
    vexlo::hostTicksPerBeat = c.ticksPerBeat;

    VexloProcessor processor;
    // Earlier values are seeded so that a field the block does not write still shows them
    // afterwards.
    processor.hostBpm = c.storedBpm;
    processor.sharedState.loopStartSeconds = 0.5;
    processor.sharedState.loopEndSeconds = 0.75;
    processor.sharedState.positionSeconds = 7.0;

    FakePlayHead head;
    juce::AudioPlayHead::PositionInfo info;
    info.setIsPlaying (true);
    info.setIsLooping (true);
    // Set in every case and checked as 6/8 at the end, replacing the default 4/4.
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 6, 8 });
    if (c.bpm)
        info.setBpm (*c.bpm);
    if (c.seconds)
        info.setTimeInSeconds (*c.seconds);
    if (c.loopQuarters)
        info.setLoopPoints (juce::AudioPlayHead::LoopPoints { c.loopQuarters->first, c.loopQuarters->second });
    head.position = info;
    processor.setPlayHead (&head);

    // The samples do not matter here; only what the block publishes from the play head is checked.
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    if (std::isnan (c.expectedBpm))
        EXPECT_TRUE (std::isnan (processor.hostBpm.load()));
    else
        EXPECT_DOUBLE_EQ (processor.hostBpm.load(), c.expectedBpm);

    EXPECT_DOUBLE_EQ (processor.sharedState.loopStartSeconds.load(), c.expectedLoopStart);
    EXPECT_DOUBLE_EQ (processor.sharedState.loopEndSeconds.load(), c.expectedLoopEnd);
    EXPECT_DOUBLE_EQ (processor.sharedState.positionSeconds.load(), c.expectedPosition);
    EXPECT_TRUE (processor.sharedState.isPlaying.load());
    EXPECT_TRUE (processor.sharedState.isLooping.load());
    EXPECT_EQ (processor.timeSigNumerator.load(), 6);
    EXPECT_EQ (processor.timeSigDenominator.load(), 8);
}

// Loop points are quarters × 60 / bpm. At 120 bpm, quarters 4 and 8 become 2 s and 4 s; at a
// scaled or stored 60 bpm they become 4 s and 8 s. A zero, negative or NaN tempo is still
// published as hostBpm but leaves the loop at 0.5 and 0.75. A missing time in seconds leaves the
// position at 7.0.
INSTANTIATE_TEST_SUITE_P (Cases, ProcessorTransport, ::testing::Values (
    //            name                      q       b     stored  bpm    seconds  loop            bpm   start  end   pos
    PositionCase { "tickRatioScalesTempo",  960,   480,  120.0, 120.0, 1.5,     std::nullopt,   60.0, 0.5,  0.75, 1.5 },
    PositionCase { "largeTickRates",        960000, 480000, 120.0, 120.0, 1.5,  std::nullopt,   60.0, 0.5,  0.75, 1.5 },
    PositionCase { "noTicksPerBeat",        960,   0,    120.0, 120.0, 1.5,     std::nullopt,   120.0, 0.5, 0.75, 1.5 },
    PositionCase { "noTicksPerQuarter",     0,     480,  120.0, 120.0, 1.5,     std::nullopt,   120.0, 0.5, 0.75, 1.5 },
    PositionCase { "loopPointsToSeconds",   0,     0,    90.0,  120.0, 2.0,     std::pair { 4.0, 8.0 }, 120.0, 2.0, 4.0, 2.0 },
    PositionCase { "loopWithScaledTempo",   960,   480,  120.0, 120.0, 2.0,     std::pair { 4.0, 8.0 }, 60.0, 4.0, 8.0, 2.0 },
    PositionCase { "loopUsesStoredTempo",   0,     0,    60.0,  std::nullopt, 2.0, std::pair { 4.0, 8.0 }, 60.0, 4.0, 8.0, 2.0 },
    PositionCase { "storedTempoZero",       0,     0,    0.0,   std::nullopt, 2.0, std::pair { 4.0, 8.0 }, 0.0, 0.5, 0.75, 2.0 },
    PositionCase { "tempoZero",             0,     0,    120.0, 0.0,   2.0,     std::pair { 4.0, 8.0 }, 0.0, 0.5, 0.75, 2.0 },
    PositionCase { "tempoNegative",         0,     0,    120.0, -10.0, 2.0,     std::pair { 4.0, 8.0 }, -10.0, 0.5, 0.75, 2.0 },
    PositionCase { "tempoNaN",              0,     0,    120.0, nan,   2.0,     std::pair { 4.0, 8.0 }, nan, 0.5, 0.75, 2.0 },
    PositionCase { "noTimeInSeconds",       0,     0,    120.0, 120.0, std::nullopt, std::nullopt, 120.0, 0.5, 0.75, 7.0 }),
    [] (const auto& info) { return std::string (info.param.name); });

// Covers both a processor with no play head and a play head that returns no position; in both
// cases every seeded value must survive the block.
TEST (ProcessorTransportAbsent, noPlayHeadOrNoPositionWritesNothing)
{
    for (const bool withPlayHead : { false, true })
    {
        VexloProcessor processor;
        processor.sharedState.isPlaying = true;
        processor.sharedState.isLooping = true;
        processor.sharedState.positionSeconds = 3.0;
        processor.hostBpm = 99.0;

        // Declared outside the if so that it outlives processBlock whether or not it was
        // installed.
        FakePlayHead head; // answers with no position
        if (withPlayHead)
            processor.setPlayHead (&head);

        juce::AudioBuffer<float> buffer (2, 32);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        EXPECT_TRUE (processor.sharedState.isPlaying.load());
        EXPECT_TRUE (processor.sharedState.isLooping.load());
        EXPECT_DOUBLE_EQ (processor.sharedState.positionSeconds.load(), 3.0);
        EXPECT_DOUBLE_EQ (processor.hostBpm.load(), 99.0);
    }
}

// A position with every field empty still publishes stopped and not looping, while tempo and time
// signature keep their defaults of 120 bpm and 4.
TEST (ProcessorTransportAbsent, stoppedHostIsPublished)
{
    VexloProcessor processor;
    processor.sharedState.isPlaying = true;
    processor.sharedState.isLooping = true;

    FakePlayHead head;
    head.position = juce::AudioPlayHead::PositionInfo {}; // not playing, not looping, nothing else
    processor.setPlayHead (&head);

    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_FALSE (processor.sharedState.isPlaying.load());
    EXPECT_FALSE (processor.sharedState.isLooping.load());
    EXPECT_DOUBLE_EQ (processor.hostBpm.load(), 120.0);
    EXPECT_EQ (processor.timeSigNumerator.load(), 4);
}
} // namespace
