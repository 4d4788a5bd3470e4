/*
 * Checks that VexloProcessor accepts only layouts whose single input and output bus are both mono
 * or both stereo, and that a newly built processor reports fixed identity, bus, MIDI, program and
 * shared-state defaults. The last two tests show that prepareToPlay takes over the host's sample
 * rate and settles the gain smoother on the current reference gain.
 */
#include "common/StubDaw.h"
#include "processor/VexloProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// One row of the layout table: accepted is the result that checkBusesLayoutSupported must give for
// this input and output pair.
struct LayoutCase
{
    const char* name;
    Set (*input)();   // functions, so no channel set outlives JUCE's leak check
    Set (*output)();
    bool accepted;
};

// Lets GoogleTest print a case by its name in failure messages instead of dumping the struct's
// bytes.
void PrintTo (const LayoutCase& c, std::ostream* os) { *os << c.name; }

class ProcessorLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P (ProcessorLayouts, acceptsOnlyMatchingMonoOrStereo)
{
    const auto& c = GetParam();
    VexloProcessor processor;

    // Each layout has exactly one input bus and one output bus, matching the processor's single
    // main bus on each side.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (c.input());
    layout.outputBuses.add (c.output());

    EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted);
}

// Captureless lambdas with a leading + decay to the plain function pointers that LayoutCase holds.
// The final lambda names each instance after its case, so case names must be unique and valid as
// test names.
INSTANTIATE_TEST_SUITE_P (Cases, ProcessorLayouts, ::testing::Values (
    LayoutCase { "monoMono",           &Set::mono,                &Set::mono,                true },
    LayoutCase { "stereoStereo",       &Set::stereo,              &Set::stereo,              true },
    LayoutCase { "monoStereo",         &Set::mono,                &Set::stereo,              false },
    LayoutCase { "stereoMono",         &Set::stereo,              &Set::mono,                false },
    LayoutCase { "disabledInput",      &Set::disabled,            &Set::stereo,              false },
    LayoutCase { "disabledOutput",     &Set::stereo,              &Set::disabled,            false },
    LayoutCase { "bothDisabled",       &Set::disabled,            &Set::disabled,            false },
    LayoutCase { "quadQuad",           &Set::quadraphonic,        &Set::quadraphonic,        false },
    LayoutCase { "discreteTwo",        +[] { return Set::discreteChannels (2); }, +[] { return Set::discreteChannels (2); },  false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (ProcessorDefaults, identityAndStartingValues)
{
    VexloProcessor processor;

    EXPECT_EQ (processor.getName(), "Vexlo");
    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_EQ (processor.getParameters().size(), 0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);

    // These are the values before any prepareToPlay: 48000 Hz, 120 bpm and 4/4 until the host says
    // otherwise.
    EXPECT_DOUBLE_EQ (processor.sharedState.sampleRate.load(), 48000.0);
    EXPECT_DOUBLE_EQ (processor.hostBpm.load(), 120.0);
    EXPECT_EQ (processor.timeSigNumerator.load(), 4);
    EXPECT_EQ (processor.timeSigDenominator.load(), 4);
    EXPECT_EQ (processor.sharedState.playMode.load(), 0);
    EXPECT_FLOAT_EQ (processor.sharedState.referenceGain.load(), 1.0f);
    EXPECT_FALSE (processor.editorResizePending.load());

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // With no parameters the processor saves nothing, so the state block stays at zero bytes.
    EXPECT_EQ (state.getSize(), 0u);

    // The stub DAW is installed before prepareToPlay, as in every test here that prepares the
    // processor.
    vexlo::test::useStubDaw (processor);
    processor.prepareToPlay (44100.0, 256);
    EXPECT_DOUBLE_EQ (processor.sharedState.sampleRate.load(), 44100.0);
    processor.releaseResources();
}

TEST (ProcessorDefaults, prepareSettlesGainOnCurrentReferenceGain)
{
    VexloProcessor processor;
    vexlo::test::useStubDaw (processor);
    processor.sharedState.referenceGain = 0.25f;
    processor.prepareToPlay (48000.0, 512);

    // Preparing jumps the smoother straight to the reference gain set beforehand, so no ramp is
    // left running.
    EXPECT_FALSE (processor.gainSmoother.isSmoothing());
    EXPECT_FLOAT_EQ (processor.gainSmoother.getCurrentValue(), 0.25f);

    // The ramp is floor(rate * 20 ms) steps long: a new target is reached after exactly that many.
    processor.gainSmoother.setTargetValue (0.75f);
    // At 48000 Hz the ramp is 48000 × 0.02 = 960 steps, so 959 skips leave one step to go and the
    // next skip ends it.
    processor.gainSmoother.skip (959);
    EXPECT_TRUE (processor.gainSmoother.isSmoothing());
    processor.gainSmoother.skip (1);
    EXPECT_FALSE (processor.gainSmoother.isSmoothing());
}
} // namespace
