/*
 * Checks the page functions for the reference track, play mode, reference gain, transport and
 * session tempo. Each test calls a function through PageFunctions on a fresh VexloProcessor, then
 * compares the one JSON answer and the fields it should have written in the processor's shared
 * state. The helpers read the track duration under its lock and poll the player state. They also
 * build local WAV files, URLs where nothing listens and unique cache keys, so no test needs
 * anything beyond the loopback interface.
 */
#include "LoopbackHttpServer.h"
#include "PageFunctions.h"

#include "processor/AudioState.h"
#include "processor/VexloProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vexlo::test
{
namespace
{
// Takes trackLock, the same lock the tests hold when they write the duration, so the read cannot
// interleave with a writer that holds it.
double trackDuration (VexloProcessor& processor)
{
    const juce::ScopedLock sl (processor.sharedState.trackLock);
    return processor.sharedState.trackDurationSeconds;
}

// Polls every 10 ms, so the default 10000 ms gives up after 1000 checks. It returns false rather
// than failing, which leaves the report to the caller's ASSERT.
bool waitForState (VexloProcessor& processor, AudioState wanted, int timeoutMs = 10000)
{
    for (int waited = 0; waited < timeoutMs; waited += 10)
    {
        if (processor.player.state.load() == (int) wanted)
            return true;

        juce::Thread::sleep (10);
    }

    return false;
}

/** A URL on the loopback interface where nothing listens. */
juce::String unreachableUrl (const juce::String& path)
{
    // Port 0 lets the system pick a free port. Closing the listener straight away leaves that port
    // with no listener, so a request to the URL is refused rather than served.
    juce::StreamingSocket probe;
    probe.createListener (0, "127.0.0.1");
    const auto port = probe.getBoundPort();
    probe.close();
    return "http://127.0.0.1:" + juce::String (port) + path;
}

/** A short stereo WAV at 44.1 kHz whose length the player reports once it has opened it. */
juce::MemoryBlock makeWav (double seconds)
{
    juce::MemoryBlock bytes;
    juce::WavAudioFormat wav;
    // The memory stream writes into bytes without appending to old content, and the writer deletes
    // the stream when it is destroyed.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (bytes, false),
                                                                          44100.0, 2, 16, {}, 0));
    // The frame count is seconds times the rate. For example, 2.0 s gives 88200 frames, which the
    // player reports back as 2.0 s.
    juce::AudioBuffer<float> silence (2, (int) (seconds * 44100.0));
    silence.clear();
    writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    // Destroying the writer finishes the WAV header and flushes into bytes. Returning bytes before
    // this would hand out an incomplete file.
    writer.reset();
    return bytes;
}

juce::String uniqueKey()
{
    // A fresh UUID keeps cache keys from matching entries left by other tests or earlier runs.
    return "handlers-test-" + juce::Uuid().toDashedString();
}

class TrackHandlers : public ::testing::Test
{
protected:
    VexloProcessor processor;
    // The processor is declared first, so it is constructed before page, which is built over it.
    PageFunctions page { processor };
};

//==============================================================================
TEST_F (TrackHandlers, setTrackDataWithoutAnObjectOrUrlAnswersNotOkAndChangesNothing)
{
    {
        const juce::ScopedLock sl (processor.sharedState.trackLock);
        // Presets a duration so that any write by a refused call shows up as a change from 7.0.
        processor.sharedState.trackDurationSeconds = 7.0;
    }

    // None of these is an object with a non-empty url string. Extra fields such as duration and
    // cacheKey do not rescue a missing, empty or null url.
    const struct { const char* name; juce::Array<juce::var> args; } cases[] = {
        { "no argument",       {} },
        { "text",              { "http://127.0.0.1/track.wav" } },
        { "array",             { json (R"(["http://127.0.0.1/track.wav"])") } },
        { "empty url",         { json (R"({"url": "", "duration": 3.0, "cacheKey": "k"})") } },
        { "missing url",       { json (R"({"duration": 3.0, "cacheKey": "k"})") } },
        { "null url",          { json (R"({"url": null, "duration": 3.0})") } },
    };

    for (const auto& c : cases)
    {
        const auto answer = page.call ("vexlo.setTrackData", c.args);
        ASSERT_EQ (answer.count(), 1) << c.name;
        EXPECT_EQ (answer.firstAsJson(), R"({"ok": false})") << c.name;
        EXPECT_EQ (trackDuration (processor), 7.0) << c.name;
        // An idle player shows that no load was started for a refused call.
        EXPECT_EQ (processor.player.state.load(), (int) AudioState::idle) << c.name;
    }
}

TEST_F (TrackHandlers, setTrackDataTakesTheRequestAndTheLoadShowsInTheAudioState)
{
    LoopbackHttpServer server;
    server.serve ("/track.wav", makeWav (2.0));

    // The page's duration of 9.5 differs from the file's 2.0 s, so the final check can tell whose
    // value won.
    const auto answer = page.call ("vexlo.setTrackData",
                                   { json (R"({"url": ")" + server.url ("/track.wav") + R"(", "duration": 9.5, "cacheKey": ")"
                                           + uniqueKey() + R"(", "peaks": [1, 2, 3]})") });

    ASSERT_EQ (answer.count(), 1);
    EXPECT_EQ (answer.firstAsJson(), R"({"ok": true})");
    // The answer comes on the calling thread, so the load itself must run after the answer and not
    // before it.
    EXPECT_EQ (answer.first().thread, std::this_thread::get_id());

    ASSERT_TRUE (waitForState (processor, AudioState::ready));
    EXPECT_NEAR (trackDuration (processor), 2.0, 1.0e-3); // the file's own length replaces the page's
}

TEST_F (TrackHandlers, setTrackDataStoresThePagesDurationUntilTheFileSaysOtherwise)
{
    // Loading from an unreachable URL never gets a file length, so the page's 12.25 stays in
    // place.
    const auto answer = page.call ("vexlo.setTrackData",
                                   { json (R"({"url": ")" + unreachableUrl ("/gone.wav") + R"(", "duration": 12.25})") });

    EXPECT_EQ (answer.firstAsJson(), R"({"ok": true})");
    EXPECT_EQ (trackDuration (processor), 12.25);
    EXPECT_TRUE (waitForState (processor, AudioState::sourceUnavailable));
}

TEST_F (TrackHandlers, unloadAnswersOkEveryTimeAndClearsTheDuration)
{
    // Loads something first, so the first unload has a track to clear. The second pass checks that
    // unloading with nothing loaded still answers ok and leaves 0.0.
    page.call ("vexlo.setTrackData", { json (R"({"url": ")" + unreachableUrl ("/t.wav") + R"(", "duration": 4.0})") });

    for (int i = 0; i < 2; ++i)
    {
        const auto answer = page.call ("vexlo.unload", { "ignored" });
        ASSERT_EQ (answer.count(), 1);
        EXPECT_EQ (answer.firstAsJson(), R"({"ok": true})");
        EXPECT_EQ (trackDuration (processor), 0.0);
    }
}

TEST_F (TrackHandlers, prefetchFetchesOnlyWithBothUrlAndKey)
{
    LoopbackHttpServer server;
    server.serve ("/next.wav", makeWav (0.5));

    const auto key = uniqueKey();
    // Each of these lacks a usable URL or key. The handler still answers ok, but it must send no
    // request.
    const struct { const char* name; juce::Array<juce::var> args; } ignored[] = {
        { "no argument", {} },
        { "url only",    { server.url ("/next.wav") } },
        { "empty key",   { server.url ("/next.wav"), juce::String() } },
        { "empty url",   { juce::String(), key } },
    };

    for (const auto& c : ignored)
        EXPECT_EQ (page.call ("vexlo.prefetch", c.args).firstAsJson(), R"({"ok": true})") << c.name;

    const auto answer = page.call ("vexlo.prefetch", { server.url ("/next.wav"), key });
    EXPECT_EQ (answer.firstAsJson(), R"({"ok": true})");

    // Waits up to 10 s for the one valid prefetch to reach the server.
    for (int waited = 0; server.getRequests().isEmpty() && waited < 10000; waited += 10)
        juce::Thread::sleep (10);

    const auto requests = server.getRequests();
    // Exactly one request shows that the four ignored calls fetched nothing.
    ASSERT_EQ (requests.size(), 1);
    EXPECT_EQ (requests[0].path, "/next.wav");
    EXPECT_EQ (processor.player.state.load(), (int) AudioState::idle); // a prefetch is not a load
}

//==============================================================================
TEST_F (TrackHandlers, setPlayModeSelectsReferenceOnlyForAnIntegerOne)
{
    // The table records which argument forms select mode 1: 1, "1", true, 1.5 and a leading 1 with
    // extra arguments. Everything else, including values that overflow a 32-bit int, gives 0.
    const struct { const char* name; juce::Array<juce::var> args; int mode; } cases[] = {
        { "one",                 { 1 },                                   1 },
        { "text one",            { "1" },                                 1 },
        { "true",                { true },                                1 },
        { "one and a half",      { 1.5 },                                 1 },
        { "two",                 { 2 },                                   0 },
        { "minus one",           { -1 },                                  0 },
        { "zero",                { 0 },                                   0 },
        { "no argument",         {},                                      0 },
        { "null",                { juce::var() },                         0 },
        { "2^32 + 1",            { (juce::int64) 4294967297LL },          0 },
        { "1e10 + 1",            { 1.0e10 + 1.0 },                        0 },
        { "not a number",        { std::numeric_limits<double>::quiet_NaN() }, 0 },
        { "extra arguments",     { 1, 0, "x" },                           1 },
    };

    for (const auto& c : cases)
    {
        // Starts each case from the opposite mode, so the check passes only if the handler
        // actually wrote the expected value.
        processor.sharedState.playMode = 1 - c.mode;
        const auto answer = page.call ("vexlo.setPlayMode", c.args);
        ASSERT_EQ (answer.count(), 1) << c.name;
        EXPECT_EQ (answer.firstAsJson(), R"({"ok": true})") << c.name;
        EXPECT_EQ (processor.sharedState.playMode.load(), c.mode) << c.name;
    }
}

TEST_F (TrackHandlers, setReferenceGainIsLimitedToZeroToOne)
{
    // The sentinel -1 lies outside the clamped range, so no real case expects it. It marks the
    // case where the gain must stay at the preset 0.75.
    constexpr float unchanged = -1.0f;
    const struct { const char* name; juce::Array<juce::var> args; float gain; } cases[] = {
        { "quarter",        { 0.25 },                                        0.25f },
        { "above one",      { 1.5 },                                         1.0f },
        { "below zero",     { -0.2 },                                        0.0f },
        { "no argument",    {},                                              1.0f },
        { "text",           { "0.5" },                                       0.5f },
        { "null",           { juce::var() },                                 0.0f },
        { "infinity",       { std::numeric_limits<double>::infinity() },     1.0f },
        { "minus infinity", { -std::numeric_limits<double>::infinity() },    0.0f },
        { "not a number",   { std::numeric_limits<double>::quiet_NaN() },    unchanged },
    };

    for (const auto& c : cases)
    {
        // Each case starts from 0.75. The table expects no argument to give 1.0, null to give 0.0,
        // text to be parsed, and infinities to clamp to the nearest end.
        processor.sharedState.referenceGain = 0.75f;
        const auto answer = page.call ("vexlo.setReferenceGain", c.args);
        ASSERT_EQ (answer.count(), 1) << c.name;
        EXPECT_EQ (answer.firstAsJson(), R"({"ok": true})") << c.name;
        EXPECT_EQ (processor.sharedState.referenceGain.load(), c.gain == unchanged ? 0.75f : c.gain) << c.name;
    }
}

//==============================================================================
TEST_F (TrackHandlers, getTransportAnswersThePublishedTransportWithoutOk)
{
    // Before anything is published, the answer carries all-zero defaults and no ok field.
    EXPECT_EQ (page.call ("vexlo.getTransport").firstAsJson(),
               R"({"position": 0.0, "isPlaying": false, "isLooping": false, "loopStart": 0.0, "loopEnd": 0.0, "mode": 0})");

    auto& state = processor.sharedState;
    state.positionSeconds = 12.5;
    state.isPlaying = true;
    state.isLooping = true;
    state.loopStartSeconds = 2.0;
    state.loopEndSeconds = 4.5;
    state.playMode = 1;

    // An extra argument is ignored, and every published field is echoed back.
    const auto answer = page.call ("vexlo.getTransport", { "ignored" });
    ASSERT_EQ (answer.count(), 1);
    EXPECT_EQ (answer.firstAsJson(),
               R"({"position": 12.5, "isPlaying": true, "isLooping": true, "loopStart": 2.0, "loopEnd": 4.5, "mode": 1})");
}

TEST_F (TrackHandlers, getSessionTempoIsNullWithoutAValidTempo)
{
    // Per the table, only a positive finite bpm yields an object. Zero, negative, infinite and NaN
    // tempos answer null.
    const struct { const char* name; double bpm; int numerator, denominator; const char* expected; } cases[] = {
        { "default",      120.0, 4, 4, R"({"bpm": 120.0, "timeSigNumerator": 4, "timeSigDenominator": 4})" },
        { "seven eight",  93.5,  7, 8, R"({"bpm": 93.5, "timeSigNumerator": 7, "timeSigDenominator": 8})" },
        { "zero",         0.0,   4, 4, "null" },
        { "negative",     -60.0, 4, 4, "null" },
        { "infinite",     std::numeric_limits<double>::infinity(), 4, 4, "null" },
        { "not a number", std::numeric_limits<double>::quiet_NaN(), 4, 4, "null" },
    };

    for (const auto& c : cases)
    {
        processor.hostBpm = c.bpm;
        processor.timeSigNumerator = c.numerator;
        processor.timeSigDenominator = c.denominator;

        const auto answer = page.call ("vexlo.getSessionTempo");
        ASSERT_EQ (answer.count(), 1) << c.name;
        EXPECT_EQ (answer.firstAsJson(), c.expected) << c.name;

        // A null answer must be a void var, not a string or an object that merely prints as null.
        if (juce::String (c.expected) == "null")
        {
            EXPECT_TRUE (answer.first().value.isVoid()) << c.name;
        }
    }
}

} // namespace
} // namespace vexlo::test
