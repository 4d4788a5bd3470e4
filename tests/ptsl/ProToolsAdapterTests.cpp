/*
 * Tests for ProToolsAdapter that run it against a PtslSimulator started on a local port, with a
 * fresh simulator and adapter for each test. Each test drives adapter calls, then reads the
 * simulator's recorded requests to check the command number, version, session id and exact JSON
 * body sent. Before the calls, setRules scripts the simulator's replies per command: a status, an
 * error, a body, gRPC trailers or an exit. Rules marked "times" are used up in the order given.
 * Commands need a successful connect first, which registers and sets the session id that later
 * requests carry.
 */
#include "common/PtslSimulator.h"

#include "daw/ProToolsAdapter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vexlo::test
{
namespace
{

// Builds a JSON object from name/value pairs, the form of one simulator rule; the returned var
// keeps the reference-counted object alive after the local Ptr goes away.
juce::var rule (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());

    for (const auto& [name, value] : properties)
        object->setProperty (name, value);

    return juce::var (object.get());
}

// Wraps the rule objects in a JSON array, the shape setRules takes.
juce::var rules (std::initializer_list<juce::var> list)
{
    return juce::Array<juce::var> (list);
}

// Converts a reply or request field to std::string so it can be compared with string literals in
// the assertions.
std::string text (const juce::var& value)
{
    return value.toString().toStdString();
}

// Members are built in declaration order, so the simulator exists and has its port before the
// adapter is constructed with that port.
class ProToolsAdapterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A simulator that failed to start aborts the test here, before any adapter call can give
        // a misleading failure.
        ASSERT_TRUE (simulator.isRunning());
    }

    PtslSimulator simulator;
    ProToolsAdapter adapter { "127.0.0.1", simulator.getPort() };
};

// Connecting sends registration command 70 with an empty session id and a fixed CRLF-indented
// identification body. The session id in the simulator's reply is kept until disconnect clears it.
TEST_F (ProToolsAdapterTest, RegistersAndReadsBackTheSessionId)
{
    ASSERT_TRUE (adapter.connect());
    EXPECT_TRUE (adapter.isConnected());

    const auto registration = simulator.lastRequest();
    EXPECT_EQ (static_cast<int> (registration["command"]), 70);
    EXPECT_EQ (static_cast<int> (registration["version"]), 2025);
    EXPECT_EQ (static_cast<int> (registration["version_minor"]), 6);
    EXPECT_EQ (text (registration["session_id"]), "");
    EXPECT_EQ (text (registration["body"]), "{\r\n  \"company_name\": \"Vexlo\",\r\n  \"application_name\": \"Vexlo DAW Plugin\"\r\n}");

    const auto taskId = juce::String (text (registration["task_id"]));
    EXPECT_TRUE (taskId.containsOnly ("0123456789"));
    // The task id must be all digits and within 60,000 ms of the current time, so a millisecond
    // timestamp passes and a counter would not.
    EXPECT_LE (std::abs (taskId.getLargeIntValue() - juce::Time::currentTimeMillis()), 60000);

    EXPECT_TRUE (juce::String (adapter.getSessionId()).startsWith ("sim-"));

    adapter.disconnect();
    EXPECT_FALSE (adapter.isConnected());
    EXPECT_EQ (adapter.getSessionId(), "");
}

// One row of the command table: a label for failure output, the adapter call, the command number
// expected on the wire and the exact body expected.
struct CommandCase
{
    const char* name;
    std::function<DawResult (ProToolsAdapter&)> call;
    int command;
    std::string body;
};

TEST_F (ProToolsAdapterTest, SendsEveryCommandWithItsBody)
{
    const std::string markerAt10 =
        "{\r\n  \"name\": \"Verse \\u00fc\",\r\n  \"start_time\": \"00:00:10:00\",\r\n  \"end_time\": \"00:00:10:00\",\r\n"
        "  \"time_properties\": \"TP_Marker\",\r\n  \"reference\": \"MLR_FollowTrackTimebase\",\r\n"
        "  \"general_properties\": {\r\n    \"zoom_settings\": false,\r\n    \"pre_post_roll_times\": false,\r\n"
        "    \"track_visibility\": false,\r\n    \"track_heights\": false,\r\n    \"group_enables\": false,\r\n"
        "    \"window_configuration\": false\r\n  },\r\n  \"comments\": \"a \\\"quoted\\\" note\",\r\n  \"color_index\": 0,\r\n"
        "  \"location\": \"MLC_MainRuler\"\r\n}";

    // Derives selection-marker bodies from the point-marker one by swapping the 25-character
    // end_time fragment and the 9-character "TP_Marker" token.
    const auto markerWith = [&] (const char* end, const char* properties)
    {
        auto body = markerAt10;
        body.replace (body.find ("\"end_time\": \"00:00:10:00\""), 25, std::string ("\"end_time\": \"") + end + "\"");
        body.replace (body.find ("TP_Marker"), 9, properties);
        return body;
    };

    // Body of command 81: in, out and play-start times in seconds with six decimals.
    const auto selection = [] (const char* in, const char* out, const char* playStart)
    {
        return std::string ("{\r\n  \"in_time\": \"") + in + "\",\r\n  \"out_time\": \"" + out
             + "\",\r\n  \"play_start_marker_time\": \"" + playStart + "\",\r\n  \"location_type\": \"TLType_Seconds\"\r\n}";
    };

    // Traced cases: an end 0.0004 s after the start is still a point marker, while an end 0.001 s
    // after becomes TP_Selection, though both format to 00:00:10:00. An end before the start falls
    // back to a point at the start. 3661.5 s formats as 01:01:01:12. A negative or NaN play start
    // is replaced by the in time, but 0 is kept. Seek sends one value for all three times,
    // negative included. The clear list keeps the caller's order, 3 then 1.
    const std::vector<CommandCase> cases {
        { "session name", [] (auto& a) { return a.getSessionName(); }, 42, "{}" },
        { "transport state", [] (auto& a) { return a.getTransportState(); }, 59, "{}" },
        { "timeline selection", [] (auto& a) { return a.getTimelineSelection(); }, 131, "{\"location_type\":\"TLType_TimeCode\"}" },
        { "toggle play", [] (auto& a) { return a.togglePlay(); }, 64, "{}" },
        { "markers", [] (auto& a) { return a.getMarkers(); }, 69, "{}" },
        { "seek", [] (auto& a) { return a.seek (12.5); }, 81, selection ("12.500000", "12.500000", "12.500000") },
        { "seek before zero", [] (auto& a) { return a.seek (-0.25); }, 81, selection ("-0.250000", "-0.250000", "-0.250000") },
        { "selection, negative play start", [] (auto& a) { return a.setSelection (10, 20, -1); }, 81, selection ("10.000000", "20.000000", "10.000000") },
        { "selection, play start 0", [] (auto& a) { return a.setSelection (10, 20, 0); }, 81, selection ("10.000000", "20.000000", "0.000000") },
        { "selection, play start NaN", [] (auto& a) { return a.setSelection (10, 20, std::nan ("")); }, 81, selection ("10.000000", "20.000000", "10.000000") },
        { "loop on", [] (auto& a) { return a.setLoopPlayback (true); }, 32, "{\r\n  \"playback_mode\": \"PMode_Loop\"\r\n}" },
        { "loop off", [] (auto& a) { return a.setLoopPlayback (false); }, 32, "{\r\n  \"playback_mode\": \"PMode_Normal\"\r\n}" },
        { "point marker", [] (auto& a) { return a.createMarker (7, 10.0, 10.0004, "Verse \xc3\xbc", "a \"quoted\" note"); }, 71, markerAt10 },
        { "marker end before start", [] (auto& a) { return a.createMarker (1, 10.0, 4.0, "Verse \xc3\xbc", "a \"quoted\" note"); }, 71, markerAt10 },
        { "selection marker shorter than a frame", [&] (auto& a) { return a.createMarker (1, 10.0, 10.001, "Verse \xc3\xbc", "a \"quoted\" note"); }, 71, markerWith ("00:00:10:00", "TP_Selection") },
        { "selection marker", [&] (auto& a) { return a.createMarker (1, 10.0, 3661.5, "Verse \xc3\xbc", "a \"quoted\" note"); }, 71, markerWith ("01:01:01:12", "TP_Selection") },
        { "clear markers", [] (auto& a) { return a.clearMarkers ({ 3, 1 }); }, 61, "{\r\n  \"location_list\": [\r\n    3,\r\n    1\r\n  ]\r\n}" },
    };

    // The session id is captured once so that each command in the loop can be checked to carry it.
    ASSERT_TRUE (adapter.connect());
    const auto sessionId = adapter.getSessionId();

    for (const auto& c : cases)
    {
        const auto result = c.call (adapter);
        EXPECT_TRUE (result.ok) << c.name << ": " << result.error;

        const auto request = simulator.lastRequest();
        EXPECT_EQ (static_cast<int> (request["command"]), c.command) << c.name;
        EXPECT_EQ (static_cast<int> (request["version"]), 2025) << c.name;
        EXPECT_EQ (static_cast<int> (request["version_minor"]), 6) << c.name;
        EXPECT_EQ (text (request["session_id"]), sessionId) << c.name;
        EXPECT_EQ (text (request["body"]), c.body) << c.name;
    }
}

// An empty clear list is answered locally with an ok "{}" result, and the request count shows
// nothing reached the simulator.
TEST_F (ProToolsAdapterTest, ClearingNoMarkersSendsNothing)
{
    ASSERT_TRUE (adapter.connect());
    const auto before = simulator.requests().size();

    const auto result = adapter.clearMarkers ({});
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (result.body, "{}");
    EXPECT_EQ (simulator.requests().size(), before);
}

TEST_F (ProToolsAdapterTest, DrivesTheSimulatedSession)
{
    ASSERT_TRUE (adapter.connect());

    // Parses a reply body as JSON and returns one top-level key as text.
    const auto reply = [] (const DawResult& result, const char* key) { return text (juce::JSON::parse (result.body)[key]); };

    EXPECT_EQ (reply (adapter.getSessionName(), "session_name"), "Simulated Session");
    EXPECT_EQ (reply (adapter.getTransportState(), "current_setting"), "TS_TransportStopped");
    adapter.togglePlay();
    EXPECT_EQ (reply (adapter.getTransportState(), "current_setting"), "TS_TransportPlaying");

    adapter.seek (61.5);
    // The seek was sent in seconds; the selection comes back in timecode, so 61.5 s reads as
    // 00:01:01:12.
    EXPECT_EQ (reply (adapter.getTimelineSelection(), "in_time"), "00:01:01:12");

    adapter.createMarker (1, 1.0, 1.0, "one", "");
    adapter.createMarker (1, 2.0, 3.0, "two", "");
    // Clearing number 1 leaves the second marker still numbered 2, so the simulator does not
    // renumber the locations that remain.
    adapter.clearMarkers ({ 1 });
    const auto markers = juce::JSON::parse (adapter.getMarkers().body)["memory_locations"];
    ASSERT_EQ (markers.size(), 1);
    EXPECT_EQ (text (markers[0]["name"]), "two");
    EXPECT_EQ (static_cast<int> (markers[0]["number"]), 2);
}

TEST_F (ProToolsAdapterTest, ReportsRefusedCommands)
{
    ASSERT_TRUE (adapter.connect());

    // Three one-time rules for command 42, used in order. Status 4 gives a failure carrying the
    // error JSON. Status 5 gives the dialog message. Status 7 with a body is treated as success.
    // None of them drops the connection.
    simulator.setRules (rules ({ rule ({ { "command", 42 }, { "times", 1 }, { "status", 4 }, { "error", "{\"command_error_type\":\"PT_Busy\"}" } }),
                                  rule ({ { "command", 42 }, { "times", 1 }, { "status", 5 }, { "error", "{\"dialog\":true}" } }),
                                  rule ({ { "command", 42 }, { "times", 1 }, { "status", 7 }, { "body", "{\"odd\":1}" } }) }));

    const auto failed = adapter.getSessionName();
    EXPECT_FALSE (failed.ok);
    EXPECT_EQ (failed.body, "");
    EXPECT_EQ (failed.error, "PTSL command failed: {\"command_error_type\":\"PT_Busy\"}");
    EXPECT_TRUE (adapter.isConnected());

    const auto waiting = adapter.getSessionName();
    EXPECT_FALSE (waiting.ok);
    EXPECT_EQ (waiting.error, "Pro Tools is waiting for user input \xe2\x80\x94 dismiss any dialog in PT and try again. {\"dialog\":true}");
    EXPECT_TRUE (adapter.isConnected());

    const auto otherStatus = adapter.getSessionName();
    EXPECT_TRUE (otherStatus.ok);
    EXPECT_EQ (otherStatus.body, "{\"odd\":1}");
    EXPECT_EQ (otherStatus.error, "");
}

TEST_F (ProToolsAdapterTest, ATrailersOnlyErrorDropsTheRegistrationUntilReconnected)
{
    ASSERT_TRUE (adapter.connect());
    const auto sessionId = adapter.getSessionId();

    // A gRPC status in the trailers with no reply message is reported as "gRPC status N: message"
    // and marks the adapter disconnected.
    simulator.setRules (rules ({ rule ({ { "command", 59 }, { "times", 1 }, { "grpc_status", 14 }, { "grpc_message", "unavailable" } }) }));

    const auto result = adapter.getTransportState();
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "gRPC status 14: unavailable");
    EXPECT_FALSE (adapter.isConnected());

    // The registration after a lost call still carries the previous session id.
    ASSERT_TRUE (adapter.connect());
    const auto registration = simulator.lastRequest();
    EXPECT_EQ (static_cast<int> (registration["command"]), 70);
    EXPECT_EQ (text (registration["session_id"]), sessionId);
    EXPECT_TRUE (adapter.getTransportState().ok);
}

TEST_F (ProToolsAdapterTest, RegistrationOutcomes)
{
    // Five one-time registration replies, consumed by the five connects below in order.
    simulator.setRules (rules ({ rule ({ { "command", 70 }, { "times", 1 }, { "status", 4 }, { "error", "{}" } }),
                                  rule ({ { "command", 70 }, { "times", 1 }, { "body", "not json" } }),
                                  rule ({ { "command", 70 }, { "times", 1 }, { "body", "{\"session_id\":\"kept\"}" } }),
                                  rule ({ { "command", 70 }, { "times", 1 }, { "body", "[\"an\", \"array\"]" } }),
                                  rule ({ { "command", 70 }, { "times", 1 }, { "body", "{}" } }) }));

    // A refused registration (status 4) leaves the adapter disconnected.
    EXPECT_FALSE (adapter.connect());
    EXPECT_FALSE (adapter.isConnected());

    // A body that is not JSON still counts as a connection but yields an empty session id.
    EXPECT_TRUE (adapter.connect());
    EXPECT_EQ (adapter.getSessionId(), "");

    // A reply that is not an object, an array included, keeps the identifier held.
    EXPECT_TRUE (adapter.connect());
    EXPECT_EQ (adapter.getSessionId(), "kept");
    EXPECT_TRUE (adapter.connect());
    EXPECT_TRUE (adapter.isConnected());
    EXPECT_EQ (adapter.getSessionId(), "kept");

    // An object without session_id clears the held id, unlike the array before it, and the next
    // command then sends an empty id.
    EXPECT_TRUE (adapter.connect());
    EXPECT_TRUE (adapter.isConnected());
    EXPECT_EQ (adapter.getSessionId(), "");

    EXPECT_TRUE (adapter.getSessionName().ok);
    EXPECT_EQ (text (simulator.lastRequest()["session_id"]), "");
}

TEST_F (ProToolsAdapterTest, ReconnectsAfterTheServiceWentAway)
{
    ASSERT_TRUE (adapter.connect());
    // The exit rule makes the simulator quit when command 42 arrives, so the adapter's read of the
    // reply fails mid-call.
    simulator.setRules (rules ({ rule ({ { "command", 42 }, { "exit", true } }) }));

    const auto lost = adapter.getSessionName();
    EXPECT_FALSE (lost.ok);
    EXPECT_EQ (lost.error, "Failed to read frame");
    EXPECT_FALSE (adapter.isConnected());
    // The old simulator is waited out before a new one is started on the same port.
    simulator.waitForExit();

    // Commands while the service is down fail with the last transport error.
    EXPECT_EQ (adapter.togglePlay().error, "Failed to read frame");

    // The restarted simulator sees exactly two requests: the registration and the session-name
    // call.
    PtslSimulator restarted (simulator.getPort());
    ASSERT_TRUE (restarted.isRunning());
    ASSERT_TRUE (adapter.connect());
    EXPECT_TRUE (adapter.getSessionName().ok);
    EXPECT_EQ (restarted.requests().size(), 2);
}

// Before any connect, a command fails with an empty error and sends nothing. Once a connect has
// failed, later commands report the TCP failure with host and port.
TEST_F (ProToolsAdapterTest, CommandsFailWhileNeverConnected)
{
    EXPECT_FALSE (adapter.isConnected());
    const auto result = adapter.getSessionName();
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "");
    EXPECT_TRUE (simulator.requests().isEmpty());

    simulator.stop();
    EXPECT_FALSE (adapter.connect());
    EXPECT_EQ (adapter.getTransportState().error, "TCP connect failed to 127.0.0.1:" + std::to_string (simulator.getPort()));
}

TEST_F (ProToolsAdapterTest, CompletesRepliesLargerThanTheStreamWindow)
{
    // Several MB: far beyond the stream window, and hundreds of the server's 16,384-octet frames.
    const std::string large = "{\"memory_locations\":\"" + std::string (3'000'000, 'm') + "\"}";
    simulator.setRules (rules ({ rule ({ { "command", 69 }, { "body", juce::String (large) } }) }));

    ASSERT_TRUE (adapter.connect());

    // Repeating the call shows that finishing one multi-megabyte reply leaves the adapter able to
    // read the next one whole, without reconnecting.
    for (int call = 0; call < 3; ++call)
    {
        const auto result = adapter.getMarkers();
        ASSERT_TRUE (result.ok) << result.error;
        EXPECT_EQ (result.body, large);
    }
}

// getMarkers rewrites the list file with ok, body and error lines. createMarker appends its
// request body, then an arrow-prefixed result line, to the shared create log.
TEST_F (ProToolsAdapterTest, WritesTheMarkerDebugFiles)
{
    // The files sit at fixed paths that other test processes may write too, so only this test's
    // own entries, made unique by the reply bodies, are looked for.
    const auto tag = juce::Uuid().toString();
    simulator.setRules (rules ({ rule ({ { "command", 69 }, { "body", "{\"list\":\"" + tag + "\"}" } }),
                                  rule ({ { "command", 71 }, { "body", "{\"create\":\"" + tag + "\"}" } }) }));
    ASSERT_TRUE (adapter.connect());

    // Another process may replace the list file between our call and our read; a few tries
    // make that collision practically impossible without hiding a file that is never written.
    const auto expectedList = "ok=true\nbody={\"list\":\"" + tag + "\"}\nerror=\n";
    juce::String listFile;

    // The loop stops as soon as the file holds this test's own reply.
    for (int attempt = 0; attempt < 5 && listFile != expectedList; ++attempt)
    {
        adapter.getMarkers();
        listFile = juce::File ("/tmp/vexlo-getmarkers.log").loadFileAsString();
    }

    EXPECT_EQ (listFile, expectedList);

    // Entries of other processes may come between ours, but ours are never lost or broken.
    adapter.createMarker (1, 1.0, 1.0, ("first " + tag).toStdString(), "");
    adapter.createMarker (1, 2.0, 2.0, ("second " + tag).toStdString(), "");

    // Searched as bytes: the shared file may hold text broken by an older build, which a search
    // by characters walking backwards counts differently from one walking forwards.
    juce::MemoryBlock bytes;
    juce::File ("/tmp/vexlo-createmarker.log").loadFileAsData (bytes);
    const std::string log (static_cast<const char*> (bytes.getData()), bytes.getSize());
    const std::string resultLine = "  \xe2\x86\x92 ok=true body={\"create\":\"" + tag.toStdString() + "\"} error=\n";
    // The uuid tag makes the name unique, and rfind takes the latest entry with it.
    const auto first = log.rfind ("\"name\": \"first " + tag.toStdString() + "\"");
    ASSERT_NE (first, std::string::npos);

    const auto firstResult = log.find (resultLine, first);
    const auto second = log.find ("\"name\": \"second " + tag.toStdString() + "\"", first);
    const auto secondResult = log.find (resultLine, second);

    // The logged request has its CRLF line ends turned into LF.
    EXPECT_EQ (log.find ('\r', first), std::string::npos);
    EXPECT_LT (firstResult, second);
    EXPECT_LT (second, secondResult);
    EXPECT_NE (secondResult, std::string::npos);
    const std::string startLine = "\n  \"start_time\": \"00:00:01:00\",\n";
    // The line after the name line must be this entry's start_time, so nothing from another writer
    // broke into the middle of the entry.
    EXPECT_EQ (log.compare (log.find ('\n', first), startLine.size(), startLine), 0);
}

} // namespace
} // namespace vexlo::test
