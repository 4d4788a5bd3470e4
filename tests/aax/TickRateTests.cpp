/*
 * Tests how the AAX play head publishes the host's tick rates into the process-wide
 * `hostTicksPerQuarter` and `hostTicksPerBeat`, and how `VexloProcessor` uses them to scale tempo
 * and loop points. Each case runs one block through a real processor whose play head reads a
 * `ScriptedTransport`. The globals are reset before and after each test, because they outlive any
 * single processor.
 */
#include "ScriptedTransport.h"

#include "aax/HostTickRates.h"
#include "aax/TransportPlayHead.h"
#include "processor/VexloProcessor.h"

#include <gtest/gtest.h>

namespace
{
// The tick unit the loop positions are given in, one quarter note's worth.
constexpr int64_t ticksPerQuarterNote = 960000;

class AaxTickRates : public ::testing::Test
{
protected:
    // Resetting on both sides keeps one test's published rates from reaching the next.
    void SetUp() override { resetTickRates(); }
    void TearDown() override { resetTickRates(); }

    static void resetTickRates()
    {
        vexlo::hostTicksPerQuarter = 0;
        vexlo::hostTicksPerBeat = 0;
    }

    // One block through a real processor whose play head is the AAX position query.
    static void processOneBlock (VexloProcessor& processor, const ScriptedTransport& transport)
    {
        // The play head converts the 96000-sample position with this rate, giving 2 s.
        vexlo::aax::TransportPlayHead playHead (transport, [] { return 48000.0; });
        // The play head is cleared after the block so the processor keeps no pointer to this local
        // object.
        processor.setPlayHead (&playHead);
        juce::AudioBuffer<float> buffer (2, 128);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        processor.setPlayHead (nullptr);
    }
};

struct TickCase
{
    const char* name;
    std::optional<uint32_t> ticksPerQuarter;
    std::optional<uint32_t> ticksPerBeat;
    // Written into the globals before the block, to show what a failed query leaves in place.
    uint32_t previousQuarter, previousBeat;    // values published before the block
    uint32_t expectedQuarter, expectedBeat;
    // Every case answers tempo 120, so the expected bpm is 120 * beat / quarter, or 120 when
    // either stored rate is zero.
    double expectedBpm;                         // host tempo is 120
};

void PrintTo (const TickCase& c, std::ostream* os) { *os << c.name; }

class AaxTickRateCases : public AaxTickRates, public ::testing::WithParamInterface<TickCase> {};

TEST_P (AaxTickRateCases, publishesAndScales)
{
    const auto& c = GetParam();
    vexlo::hostTicksPerQuarter = c.previousQuarter;
    vexlo::hostTicksPerBeat = c.previousBeat;

    ScriptedTransport transport;
    transport.ticksPerQuarter = c.ticksPerQuarter;
    transport.ticksPerBeat = c.ticksPerBeat;

    VexloProcessor processor;
    processOneBlock (processor, transport);

    EXPECT_EQ (vexlo::hostTicksPerQuarter.load(), c.expectedQuarter);
    EXPECT_EQ (vexlo::hostTicksPerBeat.load(), c.expectedBeat);
    EXPECT_DOUBLE_EQ (processor.hostBpm.load(), c.expectedBpm);
}

// halfNoteBeats gives 120 * 480000 / 960000 = 60 and eighthNoteBeats gives 240. A failed query
// keeps the previous value, so beatQueryFailsKeepsOld still scales to 60. A zero rate, whether
// left over or answered, skips scaling and gives 120.
INSTANTIATE_TEST_SUITE_P (Cases, AaxTickRateCases, ::testing::Values (
    //       name                        q answer       b answer      prev q  prev b   q       b       bpm
    TickCase { "halfNoteBeats",          960000u,       480000u,      0,      0,       960000, 480000, 60.0 },
    TickCase { "eighthNoteBeats",        960000u,       1920000u,     0,      0,       960000, 1920000, 240.0 },
    TickCase { "beatQueryFails",         960000u,       std::nullopt, 0,      0,       960000, 0,      120.0 },
    TickCase { "beatQueryFailsKeepsOld", 960000u,       std::nullopt, 0,      480000,  960000, 480000, 60.0 },
    TickCase { "quarterQueryFails",      std::nullopt,  480000u,      0,      0,       0,      480000, 120.0 },
    TickCase { "successfulZeroIsStored", 0u,            480000u,      960000, 960000,  0,      480000, 120.0 },
    TickCase { "bothFail",               std::nullopt,  std::nullopt, 0,      0,       0,      0,      120.0 }),
    [] (const auto& info) { return std::string (info.param.name); });

// The tick-rate queries follow the tempo query in a fixed order and still run and publish when the
// tempo query fails.
TEST_F (AaxTickRates, queriesRunInOrderEvenWhenTempoFails)
{
    for (const auto tempoAnswers : { true, false })
    {
        ScriptedTransport transport;
        if (! tempoAnswers)
            transport.tempo.reset();
        transport.ticksPerQuarter = 960000u;
        transport.ticksPerBeat = 480000u;

        vexlo::aax::TransportPlayHead playHead (transport, [] { return 48000.0; });
        const auto position = playHead.getPosition();
        ASSERT_TRUE (position.hasValue());

        ASSERT_GE (transport.calls.size(), 3u);
        EXPECT_EQ (transport.calls[0], "tempo");
        EXPECT_EQ (transport.calls[1], "ticksPerQuarter");
        EXPECT_EQ (transport.calls[2], "ticksPerBeat");
        EXPECT_EQ (position->getBpm().hasValue(), tempoAnswers);
        EXPECT_EQ (vexlo::hostTicksPerQuarter.load(), 960000u);
        EXPECT_EQ (vexlo::hostTicksPerBeat.load(), 480000u);
    }
}

// The rates are checked before the second processor's block to show that they carry over from the
// first instance.
TEST_F (AaxTickRates, secondInstanceSeesFirstInstancesValuesBeforeItsOwnBlock)
{
    ScriptedTransport first;
    first.ticksPerQuarter = 960000u;
    first.ticksPerBeat = 480000u;
    VexloProcessor firstProcessor;
    processOneBlock (firstProcessor, first);

    // The second instance's host fails both tick queries: it still scales by the shared values.
    ScriptedTransport second;
    VexloProcessor secondProcessor;
    EXPECT_EQ (vexlo::hostTicksPerQuarter.load(), 960000u);
    EXPECT_EQ (vexlo::hostTicksPerBeat.load(), 480000u);
    processOneBlock (secondProcessor, second);
    EXPECT_DOUBLE_EQ (secondProcessor.hostBpm.load(), 60.0);
}

TEST_F (AaxTickRates, loopPointsConvertWithTheScaledTempo)
{
    ScriptedTransport transport;
    transport.ticksPerQuarter = 960000u;
    transport.ticksPerBeat = 480000u;
    // The loop runs from quarter note 4 to quarter note 8, given in ticks.
    transport.loop = ScriptedTransport::Loop { true, 4 * ticksPerQuarterNote, 8 * ticksPerQuarterNote };

    VexloProcessor processor;
    processOneBlock (processor, transport);

    // 60 quarter notes per minute: quarter notes 4 and 8 lie at 4 s and 8 s.
    EXPECT_TRUE (processor.sharedState.isLooping.load());
    EXPECT_DOUBLE_EQ (processor.sharedState.loopStartSeconds.load(), 4.0);
    EXPECT_DOUBLE_EQ (processor.sharedState.loopEndSeconds.load(), 8.0);
    EXPECT_DOUBLE_EQ (processor.sharedState.positionSeconds.load(), 2.0); // 96000 samples at 48 kHz
    EXPECT_TRUE (processor.sharedState.isPlaying.load());
}
} // namespace
