// Session name, status, transport position, play, locate, selection and loop against the simulator.

#include "SimulatedDaw.h"

namespace vexlo::test
{

using DawQueries = SimulatedDaw;
using DawTransport = SimulatedDaw;

namespace
{
    // The DAW's error text for failing replies; expected error messages embed it after a fixed
    // prefix.
    const juce::String refusal ("{\"command_error_type\":\"PT_Refused\"}");
}

TEST_F (DawQueries, SessionNameCarriesNameOnlyForASuccessfulObjectReply)
{
    // With no rules set, the simulator answers with its own session, named "Simulated Session".
    const auto reply = call ([&] (auto done) { bridge->getSessionName (done); });
    // Keys come back as name then ok, which is the order the page sees them in.
    EXPECT_EQ (keysOf (reply), juce::StringArray ({ "name", "ok" }));
    EXPECT_EQ (reply["name"].toString(), "Simulated Session");
    EXPECT_TRUE (static_cast<bool> (reply["ok"]));
    // The session-name request goes out with an empty JSON object as its body.
    EXPECT_EQ (simulator.lastBody (PtslCommand::getSessionName).getDynamicObject()->getProperties().size(), 0);

    // Each case scripts one reply and the exact keys expected. A failure yields only "ok" false
    // with no "error". An empty object or a non-string session_name still gives a "name" key. Text
    // that is not JSON, or an array, gives ok true without a name.
    const struct { juce::var rule; juce::StringArray keys; bool ok; } cases[] = {
        { rule (42, { { "status", 4 }, { "error", refusal } }), { "ok" }, false },    // failed: only "ok", never "error"
        { rule (42, { { "body", "{}" } }),                       { "name", "ok" }, true },
        { rule (42, { { "body", "not json" } }),                 { "ok" }, true },
        { rule (42, { { "body", "[\"a\"]" } }),                  { "ok" }, true },
        { rule (42, { { "body", "{\"session_name\": 7}" } }),    { "name", "ok" }, true },
    };

    for (const auto& c : cases)
    {
        // setRules replaces the previous case's rule, so each case sees only its own.
        simulator.setRules (juce::Array<juce::var> { c.rule });
        const auto scripted = call ([&] (auto done) { bridge->getSessionName (done); });
        // The rule is printed on a mismatch so the failing case can be told apart.
        EXPECT_EQ (keysOf (scripted), c.keys) << juce::JSON::toString (c.rule, true);
        EXPECT_EQ (static_cast<bool> (scripted["ok"]), c.ok);
    }

    // A missing "session_name" gives a void name; another JSON type goes through unchanged.
    simulator.setRules (juce::Array<juce::var> { rule (42, { { "body", "{}" } }) });
    // For "{}" the name is void, not an empty string.
    EXPECT_TRUE (call ([&] (auto done) { bridge->getSessionName (done); })["name"].isVoid());

    simulator.setRules (juce::Array<juce::var> { rule (42, { { "body", "{\"session_name\": 7}" } }) });
    // A number in session_name stays a number and is not converted to text.
    EXPECT_TRUE (call ([&] (auto done) { bridge->getSessionName (done); })["name"].isInt());
}

TEST_F (DawQueries, StatusReportsTheRegistrationAfterTheWorkersConnectAttempt)
{
    // The first task is preceded by a connect attempt, so even the first answer is connected.
    const auto reply = call ([&] (auto done) { bridge->getStatus (done); });
    // A status reply carries connected and sessionId, in that order.
    EXPECT_EQ (keysOf (reply), juce::StringArray ({ "connected", "sessionId" }));
    EXPECT_TRUE (static_cast<bool> (reply["connected"]));

    const auto registrations = simulator.requests (PtslCommand::registerConnection);
    // There is exactly one registration, made by the worker's connect attempt before the first
    // task.
    ASSERT_EQ (registrations.size(), 1);
    EXPECT_TRUE (reply["sessionId"].toString().startsWith ("sim-"));

    // Later requests carry the session id the registration gave.
    call ([&] (auto done) { bridge->getSessionName (done); });
    // The session id from the registration is echoed in the "session_id" field of the later
    // request.
    EXPECT_EQ (simulator.requests (PtslCommand::getSessionName).getLast()["session_id"].toString(), reply["sessionId"].toString());
}

TEST_F (DawQueries, StatusAndPositionWhileRegistrationIsRefused)
{
    // This rule refuses every registration, so the bridge never holds a session.
    simulator.setRules (juce::Array<juce::var> { rule (70, { { "status", 4 }, { "error", refusal } }) });

    const auto status = call ([&] (auto done) { bridge->getStatus (done); });
    EXPECT_FALSE (static_cast<bool> (status["connected"]));
    // With no session the id is an empty string, not void.
    EXPECT_EQ (status["sessionId"].toString(), "");

    const auto position = call ([&] (auto done) { bridge->getTransportPosition (done); });
    // The position reply keeps all three keys even when not connected, with 0.0 and false as
    // defaults.
    EXPECT_EQ (keysOf (position), juce::StringArray ({ "connected", "position", "is_playing" }));
    EXPECT_FALSE (static_cast<bool> (position["connected"]));
    EXPECT_TRUE (position["position"].isDouble());
    EXPECT_EQ (static_cast<double> (position["position"]), 0.0);
    EXPECT_FALSE (static_cast<bool> (position["is_playing"]));

    // Only the refused registration reached the DAW: no transport command was sent.
    for (const auto& request : simulator.requests())
        EXPECT_EQ (static_cast<int> (request["command"]), PtslCommand::registerConnection);
}

TEST_F (DawQueries, TransportPositionReadsTheSelectionTimecodeAndThePlayingState)
{
    // Seeking first sets the selection that the simulator later reports back, so 3723.5 seconds
    // should come back exactly.
    ASSERT_TRUE (static_cast<bool> (call ([&] (auto done) { bridge->seek (3723.5, done); })["ok"]));
    ASSERT_TRUE (static_cast<bool> (call ([&] (auto done) { bridge->togglePlay (done); })["ok"]));

    const auto reply = call ([&] (auto done) { bridge->getTransportPosition (done); });
    EXPECT_TRUE (static_cast<bool> (reply["connected"]));
    EXPECT_DOUBLE_EQ (static_cast<double> (reply["position"]), 3723.5);
    EXPECT_TRUE (static_cast<bool> (reply["is_playing"]));

    // The selection is asked for as timecode, with the exact compact body.
    EXPECT_EQ (simulator.requests (PtslCommand::getTimelineSelection).getLast()["body"].toString(),
               "{\"location_type\":\"TLType_TimeCode\"}");

    // Each case scripts both the selection reply and the playing-state reply. An in_time of
    // "00:00:05;12" reads as 5.0 seconds. A reply with only out_time reads as 0.0. A lower-case
    // state does not count as playing, while "Playing back" does. Failures and unparsable
    // selection text fall back to 0.0 and still report connected.
    const struct { juce::Array<juce::var> rules; double position; bool playing; } cases[] = {
        { { rule (131, { { "body", "{\"in_time\":\"00:00:05;12\"}" } }),
            rule (59, { { "body", "{\"current_setting\":\"TS_TransportPlaying\"}" } }) }, 5.0, true },
        { { rule (131, { { "body", "{\"out_time\":\"00:00:09:00\"}" } }),
            rule (59, { { "body", "{\"current_setting\":\"ts_transportplaying\"}" } }) }, 0.0, false },
        { { rule (131, { { "status", 4 }, { "error", refusal } }),                       // both fail:
            rule (59, { { "status", 4 }, { "error", refusal } }) }, 0.0, false },       // still connected
        { { rule (131, { { "body", "not json" } }),
            rule (59, { { "body", "{\"current_setting\":\"Playing back\"}" } }) }, 0.0, true },
    };

    for (const auto& c : cases)
    {
        // The two rules replace the previous pair together.
        simulator.setRules (c.rules);
        const auto scripted = call ([&] (auto done) { bridge->getTransportPosition (done); });
        // Connected reflects the registration, not whether these two queries succeeded.
        EXPECT_TRUE (static_cast<bool> (scripted["connected"]));
        EXPECT_DOUBLE_EQ (static_cast<double> (scripted["position"]), c.position);
        EXPECT_EQ (static_cast<bool> (scripted["is_playing"]), c.playing);
    }
}

TEST_F (DawTransport, TogglePlayAnswersOkOrTheError)
{
    // A successful toggle sends exactly one play-state request and answers with just ok.
    const auto reply = call ([&] (auto done) { bridge->togglePlay (done); });
    EXPECT_EQ (keysOf (reply), juce::StringArray ({ "ok" }));
    EXPECT_EQ (simulator.requests (PtslCommand::togglePlayState).size(), 1);

    // Once this rule is set, the next toggle fails and its reply adds the prefixed error.
    simulator.setRules (juce::Array<juce::var> { rule (64, { { "status", 4 }, { "error", refusal } }) });
    const auto failed = call ([&] (auto done) { bridge->togglePlay (done); });
    EXPECT_EQ (keysOf (failed), juce::StringArray ({ "ok", "error" }));
    EXPECT_EQ (failed["error"].toString(), "PTSL command failed: " + refusal);
}

TEST_F (DawTransport, SeekSendsTheTimeAndAnswersTheTimecodeEvenOnFailure)
{
    const auto reply = call ([&] (auto done) { bridge->seek (61.5, done); });
    EXPECT_EQ (keysOf (reply), juce::StringArray ({ "ok", "timecode" }));
    // The reply's timecode for 61.5 seconds is 00:01:01:12: one minute, one second, and the half
    // second as frame 12.
    EXPECT_EQ (reply["timecode"].toString(), "00:01:01:12");

    const auto body = simulator.lastBody (PtslCommand::setTimelineSelection);
    // The time is sent as seconds with six decimals, and in, out and play start all get the same
    // value.
    EXPECT_EQ (body["in_time"].toString(), "61.500000");
    EXPECT_EQ (body["out_time"].toString(), "61.500000");
    EXPECT_EQ (body["play_start_marker_time"].toString(), "61.500000");

    // Status 5 gives a dedicated message instead of the generic prefix, and the timecode is still
    // in the reply.
    simulator.setRules (juce::Array<juce::var> { rule (81, { { "status", 5 }, { "error", refusal } }) });
    const auto failed = call ([&] (auto done) { bridge->seek (90000.5, done); });
    EXPECT_EQ (keysOf (failed), juce::StringArray ({ "ok", "timecode", "error" }));
    // 90000.5 seconds is exactly 25 hours plus half a second; the hours run past 24 without
    // wrapping.
    EXPECT_EQ (failed["timecode"].toString(), "25:00:00:12");
    EXPECT_TRUE (failed["error"].toString().startsWith (juce::String::fromUTF8 ("Pro Tools is waiting for user input \xe2\x80\x94")));
}

TEST_F (DawTransport, SetRangeTakesThePlayStartWhenPostedAndPassesTimesUnchanged)
{
    // Hold the worker so the range waits in the queue while the host position moves on.
    juce::WaitableEvent release;
    // The posted task blocks the worker for up to 5 seconds, until release is signalled, so the
    // setRange task below waits in the queue behind it.
    bridge->post ([&release] { release.wait (5000); });

    state.positionSeconds = 7.25;
    ReplyCatcher catcher;
    bridge->setRange (10.0, 5.0, catcher.completion());
    // The position is moved after setRange is called but before its task runs, which shows which
    // value the play start takes.
    state.positionSeconds = 99.0;
    release.signal();

    const auto reply = catcher.reply();
    EXPECT_EQ (keysOf (reply), juce::StringArray ({ "ok" }));

    const auto body = simulator.lastBody (PtslCommand::setTimelineSelection);
    // In and out go through as given, even with out before in; only the play start comes from the
    // host position, which was 7.25 when setRange was called.
    EXPECT_EQ (body["in_time"].toString(), "10.000000");
    EXPECT_EQ (body["out_time"].toString(), "5.000000");
    EXPECT_EQ (body["play_start_marker_time"].toString(), "7.250000");

    simulator.setRules (juce::Array<juce::var> { rule (81, { { "status", 4 }, { "error", refusal } }) });
    const auto failed = call ([&] (auto done) { bridge->setRange (1.0, 2.0, done); });
    EXPECT_EQ (keysOf (failed), juce::StringArray ({ "ok", "error" }));
}

TEST_F (DawTransport, SetLoopSwitchesThePlaybackMode)
{
    EXPECT_EQ (keysOf (call ([&] (auto done) { bridge->setLoop (true, done); })), juce::StringArray ({ "ok" }));
    // true selects "PMode_Loop" and false selects "PMode_Normal".
    EXPECT_EQ (simulator.lastBody (PtslCommand::setPlaybackMode)["playback_mode"].toString(), "PMode_Loop");

    call ([&] (auto done) { bridge->setLoop (false, done); });
    EXPECT_EQ (simulator.lastBody (PtslCommand::setPlaybackMode)["playback_mode"].toString(), "PMode_Normal");

    simulator.setRules (juce::Array<juce::var> { rule (32, { { "status", 4 }, { "error", refusal } }) });
    const auto failed = call ([&] (auto done) { bridge->setLoop (true, done); });
    EXPECT_EQ (keysOf (failed), juce::StringArray ({ "ok", "error" }));
    EXPECT_EQ (failed["error"].toString(), "PTSL command failed: " + refusal);
}

TEST_F (DawQueries, StatusFollowsADawThatQuitWhileIdleAndCameBack)
{
    // One connected status is taken first, so the worker holds a registration before the DAW goes
    // away.
    ASSERT_TRUE (static_cast<bool> (call ([&] (auto done) { bridge->getStatus (done); })["connected"]));
    const auto port = simulator.getPort();

    // Gone while no command ran: status and the transport query say so, instead of the last
    // registration and a stale position.
    simulator.stop();
    // Right after the stop, both queries report not connected instead of the last registration.
    EXPECT_FALSE (static_cast<bool> (call ([&] (auto done) { bridge->getStatus (done); })["connected"]));
    EXPECT_FALSE (static_cast<bool> (call ([&] (auto done) { bridge->getTransportPosition (done); })["connected"]));

    // Back on the same port: the worker registers again, and commands are answered.
    PtslSimulator restarted (port);
    ASSERT_TRUE (restarted.isRunning());
    // The poll below allows 20 seconds for the worker to register again.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;

    // Each pass sends a status request, waiting 100 ms between tries, until one answers connected.
    while (! static_cast<bool> (call ([&] (auto done) { bridge->getStatus (done); })["connected"]))
    {
        ASSERT_LT (juce::Time::getMillisecondCounter(), deadline);
        juce::Thread::sleep (100);
    }

    const auto name = call ([&] (auto done) { bridge->getSessionName (done); });
    EXPECT_TRUE (static_cast<bool> (name["ok"]));
    // The returning DAW saw exactly one registration, so the repeated status polls did not
    // register more than once.
    EXPECT_EQ (restarted.requests (PtslCommand::registerConnection).size(), 1);
}

} // namespace vexlo::test
