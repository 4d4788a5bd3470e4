// Listing, creating and clearing markers against the simulator.

#include "SimulatedDaw.h"

namespace vexlo::test
{

using DawMarkers = SimulatedDaw;

namespace
{
    // A failure body the simulator returns with failing statuses; every expected error below is a
    // fixed prefix followed by this text verbatim.
    const juce::String refusal ("{\"command_error_type\":\"PT_Refused\"}");
}

TEST_F (DawMarkers, CreateSendsTheMarkerAndListReturnsTheDawsTextWithTheSampleRate)
{
    DawMarker marker;
    marker.number = 9;
    marker.startSeconds = 10.0;
    marker.endSeconds = 12.5;
    // The name holds multi-byte UTF-8 characters, so the comparison below shows the bytes reach
    // the DAW and come back unaltered.
    marker.name = juce::String::fromUTF8 ("Refr\xc3\xa4in \xe2\x99\xaa");
    marker.comments = "second chorus";

    const auto created = call ([&] (auto done) { bridge->createMarker (marker, done); });
    // A successful create answers with the single key "ok" and nothing else.
    EXPECT_EQ (keysOf (created), juce::StringArray ({ "ok" }));

    // The DAW received the name's UTF-8 bytes and the range.
    const auto sent = simulator.lastBody (PtslCommand::createMarker);
    EXPECT_EQ (sent["name"].toString(), marker.name);
    EXPECT_EQ (sent["comments"].toString(), "second chorus");
    // Times go out as timecode: 10.0 seconds is 00:00:10:00, and 12.5 seconds becomes 00:00:12:12,
    // with the half second shown as frame 12.
    EXPECT_EQ (sent["start_time"].toString(), "00:00:10:00");
    EXPECT_EQ (sent["end_time"].toString(), "00:00:12:12");

    // Before the host has prepared the plug-in the rate is the default 48000.
    const auto listed = call ([&] (auto done) { bridge->listMarkers (done); });
    // The key order is part of what the page reads, so the whole array is compared, not just which
    // keys are present.
    EXPECT_EQ (keysOf (listed), juce::StringArray ({ "ok", "body", "sampleRate" }));
    EXPECT_TRUE (listed["sampleRate"].isDouble());
    EXPECT_EQ (static_cast<double> (listed["sampleRate"]), 48000.0);

    // The body is the DAW's raw JSON text, parsed here; the simulator lists only the marker just
    // created.
    const auto list = juce::JSON::parse (listed["body"].toString());
    ASSERT_EQ (list["memory_locations"].size(), 1);
    EXPECT_EQ (list["memory_locations"][0]["name"].toString(), marker.name);

    // The rate is read when the task runs.
    state.sampleRate = 44100.0;
    // The rate is changed after the first list and shows up in this reply, so the bridge does not
    // keep the value it had when it was built.
    EXPECT_EQ (static_cast<double> (call ([&] (auto done) { bridge->listMarkers (done); })["sampleRate"]), 44100.0);
}

TEST_F (DawMarkers, ListPassesAnyBodyOnUnchangedAndReportsAFailure)
{
    // An empty body on a successful reply still comes back as a string body with ok true, not as a
    // failure.
    simulator.setRules (juce::Array<juce::var> { rule (69, { { "body", "" }, { "times", 1 } }) });
    const auto empty = call ([&] (auto done) { bridge->listMarkers (done); });
    EXPECT_TRUE (static_cast<bool> (empty["ok"]));
    EXPECT_TRUE (empty["body"].isString());
    EXPECT_EQ (empty["body"].toString(), "");

    simulator.setRules (juce::Array<juce::var> { rule (69, { { "status", 4 }, { "error", refusal } }) });
    const auto failed = call ([&] (auto done) { bridge->listMarkers (done); });
    EXPECT_EQ (keysOf (failed), juce::StringArray ({ "ok", "error" }));
    // The error is the fixed prefix with the DAW's error text appended unchanged.
    EXPECT_EQ (failed["error"].toString(), "PTSL command failed: " + refusal);
}

TEST_F (DawMarkers, ClearSendsTheNumbersInOrderAndAnEmptyListSendsNothing)
{
    // Clearing an empty list answers ok without sending any request to the DAW.
    const auto none = call ([&] (auto done) { bridge->clearMarkers ({}, done); });
    EXPECT_EQ (keysOf (none), juce::StringArray ({ "ok" }));
    EXPECT_TRUE (static_cast<bool> (none["ok"]));
    EXPECT_TRUE (simulator.requests (PtslCommand::clearMarkers).isEmpty());

    const auto cleared = call ([&] (auto done) { bridge->clearMarkers ({ 4, 2, 7 }, done); });
    EXPECT_TRUE (static_cast<bool> (cleared["ok"]));
    // The numbers arrive in the order given, 4, 2, 7, not sorted.
    EXPECT_EQ (juce::JSON::toString (simulator.lastBody (PtslCommand::clearMarkers)["location_list"], true), "[4, 2, 7]");

    simulator.setRules (juce::Array<juce::var> { rule (61, { { "status", 4 }, { "error", refusal } }) });
    // A refused clear answers with ok plus error, the same two keys as the other failing commands.
    const auto failed = call ([&] (auto done) { bridge->clearMarkers ({ 1 }, done); });
    EXPECT_EQ (keysOf (failed), juce::StringArray ({ "ok", "error" }));
}

TEST_F (DawMarkers, CreateFailureCarriesTheError)
{
    simulator.setRules (juce::Array<juce::var> { rule (71, { { "status", 4 }, { "error", refusal } }) });

    DawMarker marker;
    marker.name = "x";
    const auto failed = call ([&] (auto done) { bridge->createMarker (marker, done); });
    EXPECT_EQ (keysOf (failed), juce::StringArray ({ "ok", "error" }));
    EXPECT_EQ (failed["error"].toString(), "PTSL command failed: " + refusal);
}

} // namespace vexlo::test
