/*
 * Runs 200 blocks of hostile samples through the processor, in mono and in stereo, while a play
 * head reports a playing, looping transport and a MIDI note is pending. Each output block must
 * match its input bit for bit. The block must also add or remove no MIDI, and the host tempo must
 * be published. AudioThreadProbe counts allocations and blocking locks around each processBlock
 * call. A second test proves that the probe really counts each kind of heap access and lock.
 */
#include "FakePlayHead.h"
#include "common/probe/AudioThreadProbe.h"

#include "common/StubDaw.h"
#include "processor/VexloProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

namespace
{
// Values that arithmetic on the samples would change: NaN payloads, denormals, signed zero, extremes.
void fillAwkwardSignal (juce::AudioBuffer<float>& buffer)
{
    // Eight values, so the modulo 8 below cycles through all of them.
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::denorm_min(),
                               -std::numeric_limits<float>::denorm_min(),
                               1.0e-39f,
                               -0.0f,
                               std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::max(),
                               1.0f };
    // The generator is rebuilt on each call with the same seed, so every block is filled with the
    // same samples.
    juce::Random random (42);

    // Every fifth sample is a special value. Its index (i / 5 + channel) % 8 shifts by one per
    // channel, so at sample 0 channel 0 gets NaN and channel 1 the smallest denormal. Other
    // samples are random in [-0.5, 0.5).
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, (i % 5 == 0) ? specials[(i / 5 + channel) % 8] : random.nextFloat() - 0.5f);
}

// Compares bytes rather than floats, because NaN never equals itself and -0.0 compares equal to
// 0.0. It assumes b has at least a's channels and samples.
bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

TEST (ProcessorPassThrough, blocksComeBackBitIdenticalWithoutAllocationsOrLocks)
{
    for (const int channels : { 1, 2 })
    {
        // A fresh processor for each channel count, so the mono run leaves no state behind for the
        // stereo run.
        VexloProcessor processor;
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (processor.setBusesLayout (layout));
        vexlo::test::useStubDaw (processor);
        processor.prepareToPlay (48000.0, 512);

        FakePlayHead head;
        juce::AudioPlayHead::PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (128.0);
        info.setTimeInSeconds (10.0);
        info.setLoopPoints (juce::AudioPlayHead::LoopPoints { 1.0, 2.0 });
        head.position = info;
        processor.setPlayHead (&head);

        juce::AudioBuffer<float> input (channels, 512), buffer (channels, 512);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);
        // A copy of the raw MIDI bytes, compared after all blocks to show that the processor
        // neither consumes nor adds events.
        const auto midiBefore = midi.data;

        for (int block = 0; block < 200; ++block)
        {
            fillAwkwardSignal (input);
            // The processor works in place on buffer, so input stays untouched as the reference.
            buffer.makeCopyOf (input, true);

            // Built right before processBlock and destroyed at the end of the iteration, so only
            // that one call is counted.
            AudioThreadProbe probe;
            processor.processBlock (buffer, midi);

            // A sanitizer build's probe counts nothing, so there the counts would pass for nothing.
            if (AudioThreadProbe::isCounting())
            {
                EXPECT_EQ (probe.allocations(), 0) << "block " << block;
                EXPECT_EQ (probe.blockingLocks(), 0) << "block " << block;
            }

            // Stops at the first differing block instead of reporting up to 200 failures.
            ASSERT_TRUE (bitIdentical (input, buffer)) << "block " << block << " channels " << channels;
        }

        EXPECT_EQ (midi.data, midiBefore);
        // 128 bpm can only have come from the play head, so this shows the position was read
        // during the blocks.
        EXPECT_DOUBLE_EQ (processor.hostBpm.load(), 128.0);
    }
}
} // namespace

namespace
{
// Guards the guard: a probe that never counts would let the tests of the audio thread pass for
// nothing. Each way an audio path can reach the heap counts: operator new, and the malloc,
// calloc and realloc that JUCE's HeapBlock and AudioBuffer use directly.
TEST (AudioThreadProbeSelfCheck, countsEveryKindOfAllocationAndLocks)
{
    if (! AudioThreadProbe::isCounting())
        GTEST_SKIP() << "a sanitizer build counts nothing";

    struct Case
    {
        const char* what;
        std::function<void()> action;
    };

    // Each action reaches the heap a different way. At least one count is expected because a
    // single action may allocate more than once.
    const Case cases[] = {
        { "operator new", [] { auto block = std::make_unique<int[]> (16); juce::ignoreUnused (block.get()); } },
        { "HeapBlock malloc", [] { juce::HeapBlock<float> block (64); block[0] = 1.0f; } },
        { "HeapBlock calloc", [] { juce::HeapBlock<float> block (64, true); juce::ignoreUnused (block[0]); } },
        { "HeapBlock realloc", [] { juce::HeapBlock<float> block (16); block.realloc (4096); block[0] = 1.0f; } },
        { "AudioBuffer resize", [] { juce::AudioBuffer<float> buffer (2, 16); buffer.setSize (2, 8192, true); } },
    };

    for (const auto& c : cases)
    {
        const AudioThreadProbe probe;
        c.action();
        EXPECT_GE (probe.allocations(), 1) << c.what;
    }

    // The lock is built before the probe, so only the uncontended ScopedLock is seen: one blocking
    // lock and no allocation.
    juce::CriticalSection lock;
    const AudioThreadProbe probe;
    {
        const juce::ScopedLock sl (lock);
    }
    EXPECT_EQ (probe.allocations(), 0);
    EXPECT_EQ (probe.blockingLocks(), 1);
}
} // namespace
