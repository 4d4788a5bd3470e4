// The 33 ms push: which of the five page events a tick sends, in which order, with which text.

#include "editor/PageEventScripts.h"
#include "editor/StatePush.h"
#include "processor/VexloProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace vexlo;

// These are the five scripts that the first tick sends for a fresh processor: the transport
// stopped at position zero with no loop and play mode 0, audio state 0, duration 0, an upload of 0
// out of 0 bytes, and 120 BPM in 4/4. Each script checks that its handler exists before calling
// it, so the page skips any call whose handler is not yet defined.
const juce::String transportAtZero = "if(window.__vexloTransport)window.__vexloTransport(0.0000,false,false,0.0000,0.0000,0)";
const juce::String audioIdle       = "if(window.__vexloAudioState)window.__vexloAudioState(0)";
const juce::String durationZero    = "if(window.__vexloTrackDuration)window.__vexloTrackDuration(0.0000)";
const juce::String noUpload        = "if(window.__vexloUploadProgress)window.__vexloUploadProgress(0,0)";
const juce::String tempo120        = "if(window.__vexloTempo)window.__vexloTempo(120.0000,4,4)";

// Collects the expected scripts into a StringArray, so that one EXPECT_EQ can compare a tick's
// whole output, including its order.
juce::StringArray scripts (std::initializer_list<juce::String> items)
{
    juce::StringArray result;

    for (const auto& item : items)
        result.add (item);

    return result;
}

TEST (PageEventScripts, NumbersHaveFourDecimalsAndNoSpaces)
{
    EXPECT_EQ (pageEvents::transport (1.5, true, true, 2.0, 4.25, 1),
               "if(window.__vexloTransport)window.__vexloTransport(1.5000,true,true,2.0000,4.2500,1)");
    EXPECT_EQ (pageEvents::transport (-0.00001, false, false, 0.0, 0.0, 0),
               "if(window.__vexloTransport)window.__vexloTransport(-0.0000,false,false,0.0000,0.0000,0)");
    EXPECT_EQ (pageEvents::audioState (6), "if(window.__vexloAudioState)window.__vexloAudioState(6)");
    EXPECT_EQ (pageEvents::trackDuration (183.123456), "if(window.__vexloTrackDuration)window.__vexloTrackDuration(183.1235)");
    EXPECT_EQ (pageEvents::uploadProgress (5000000000LL, -1), "if(window.__vexloUploadProgress)window.__vexloUploadProgress(5000000000,-1)");
    EXPECT_EQ (pageEvents::tempo (97.5, 7, 8), "if(window.__vexloTempo)window.__vexloTempo(97.5000,7,8)");
}

// Each test gets a fresh fixture. `pushed` keeps what earlier ticks sent, and every tick compares
// the processor against it.
struct StatePush : public ::testing::Test
{
    juce::StringArray tick()
    {
        juce::StringArray scripts;
        // The callback runs once for each script this call pushes, and it runs in push order, so
        // the returned array shows both which events went out and their order.
        pushChangedState (processor, pushed, [&] (const juce::String& script) { scripts.add (script); });
        return scripts;
    }

    VexloProcessor processor;
    PushedState pushed;
};

TEST_F (StatePush, FirstTickPushesTheFiveEventsInOrderThenAStillHostPushesNothing)
{
    EXPECT_EQ (tick(), scripts ({ transportAtZero, audioIdle, durationZero, noUpload, tempo120 }));

    // Nothing changed, so five more ticks each push nothing: the values stored in `pushed` match
    // the processor.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (tick().isEmpty());

    // A reset (page load, "vexlo.getTransport") pushes all five again.
    pushed.reset();
    EXPECT_EQ (tick(), scripts ({ transportAtZero, audioIdle, durationZero, noUpload, tempo120 }));
}

// A move is measured from the last pushed position, not from the previous tick. From 0, a move to
// 0.004 is too small, and 0.0 differs by nothing. A move to 0.006 is at least 5 ms away, so it is
// pushed. After that, 0.010 is only 0.004 past 0.006, so it is not.
TEST_F (StatePush, SmallPositionMovesAddUpUntilTheyReachFiveMilliseconds)
{
    tick();

    processor.sharedState.positionSeconds = 0.004;
    EXPECT_TRUE (tick().isEmpty());

    processor.sharedState.positionSeconds = 0.0;   // back again: still no push
    EXPECT_TRUE (tick().isEmpty());

    processor.sharedState.positionSeconds = 0.006;
    EXPECT_EQ (tick(), juce::StringArray ("if(window.__vexloTransport)window.__vexloTransport(0.0060,false,false,0.0000,0.0000,0)"));

    processor.sharedState.positionSeconds = 0.010;  // 0.004 from the last push
    EXPECT_TRUE (tick().isEmpty());

    // A NaN position makes a NaN difference, and the test expects no push for it.
    processor.sharedState.positionSeconds = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE (tick().isEmpty()) << "a NaN difference is no move";
}

// The duration, upload and tempo have changed here, but they are held back until a transport or
// audio-state push goes out. They then follow that push in their fixed order.
TEST_F (StatePush, LaterEventsWaitForATransportOrAudioStateChange)
{
    tick();

    processor.sharedState.upload->uploadedBytes = 1000;
    processor.sharedState.upload->uploadTotalBytes = 4000;
    processor.hostBpm = 90.0;
    {
        const juce::ScopedLock lock (processor.sharedState.trackLock);
        processor.sharedState.trackDurationSeconds = 12.5;
    }

    EXPECT_TRUE (tick().isEmpty()) << "a still host with the same audio state pushes nothing";

    // Changing the audio state sends it together with all three waiting events. The transport is
    // unchanged, so it is left out.
    processor.player.state = 1;
    EXPECT_EQ (tick(), scripts ({ "if(window.__vexloAudioState)window.__vexloAudioState(1)",
                                            "if(window.__vexloTrackDuration)window.__vexloTrackDuration(12.5000)",
                                            "if(window.__vexloUploadProgress)window.__vexloUploadProgress(1000,4000)",
                                            "if(window.__vexloTempo)window.__vexloTempo(90.0000,4,4)" }));

    // The tempo moves by no more than 0.001 BPM: not pushed even though the transport is.
    processor.hostBpm = 90.0009;
    // Starting playback pushes the transport. The tempo has moved by only 0.0009 BPM, which is
    // within 0.001, so it stays unsent.
    processor.sharedState.isPlaying = true;
    EXPECT_EQ (tick(), juce::StringArray ("if(window.__vexloTransport)window.__vexloTransport(0.0000,true,false,0.0000,0.0000,0)"));

    // A new time signature makes the tempo differ, so the tempo goes out with the small BPM change
    // and the numerator 3. The play mode change also pushes the transport.
    processor.timeSigNumerator = 3;
    processor.sharedState.playMode = 1;
    EXPECT_EQ (tick(), scripts ({ "if(window.__vexloTransport)window.__vexloTransport(0.0000,true,false,0.0000,0.0000,1)",
                                            "if(window.__vexloTempo)window.__vexloTempo(90.0009,3,4)" }));
}

// NaN, infinity, zero and negative tempos are each written as 0.0000. Resetting `pushed` to
// default makes the first tick in each round send everything.
TEST_F (StatePush, UnusableTempoIsPushedOnceAsZeroAndNanLoopPointsPushEveryTick)
{
    for (const auto badTempo : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.0, -5.0 })
    {
        pushed = {};
        processor.hostBpm = badTempo;
        EXPECT_TRUE (tick().contains ("if(window.__vexloTempo)window.__vexloTempo(0.0000,4,4)")) << badTempo;

        // A move of 1 second is well past the 5 ms threshold, so only the transport goes out. The
        // bad tempo still maps to the 0.0000 that was already pushed.
        processor.sharedState.positionSeconds = processor.sharedState.positionSeconds + 1.0;
        EXPECT_EQ (tick().size(), 1) << "only the transport; the tempo stays at 0.0000";
    }

    // After the loop end becomes NaN, each of three ticks with nothing else changed pushes exactly
    // one script, the transport.
    processor.sharedState.loopEndSeconds = std::numeric_limits<double>::quiet_NaN();

    for (int i = 0; i < 3; ++i)
    {
        const auto pushedScripts = tick();
        ASSERT_EQ (pushedScripts.size(), 1);
        EXPECT_TRUE (pushedScripts[0].startsWith ("if(window.__vexloTransport)"));
    }
}

// When a reset happens while the duration is NaN, the duration is left out and the other four
// events are still sent.
TEST_F (StatePush, AResetSkipsTheDurationOnlyWhenItIsNotANumber)
{
    tick();
    {
        const juce::ScopedLock lock (processor.sharedState.trackLock);
        processor.sharedState.trackDurationSeconds = std::numeric_limits<double>::quiet_NaN();
    }

    pushed.reset();
    const auto pushedScripts = tick();

    EXPECT_EQ (pushedScripts.size(), 4);
    EXPECT_FALSE (pushedScripts.joinIntoString ("\n").contains ("__vexloTrackDuration"));
}

} // namespace
