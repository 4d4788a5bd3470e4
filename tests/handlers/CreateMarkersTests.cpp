/*
 * Drives the vexlo.createMarkers page function through ScriptedDawFixture. Each test calls the
 * function on the fixture's page, then checks the recorded answer, the thread it arrived on and
 * the commands the scripted DAW received. Unusable arguments are answered before the call returns,
 * on the calling thread. A valid array goes to the DAW worker one marker at a time and is answered
 * once, from the worker. The cases cover argument conversion, how failures are combined, posting
 * racing against answering, and a worker stopped with markers still queued.
 */
#include "ScriptedDawFixture.h"

#include <thread>

namespace vexlo::test
{
namespace
{
using CreateMarkers = ScriptedDawFixture;

TEST_F (CreateMarkers, anythingButANonEmptyArrayIsAnsweredAtOnce)
{
    const struct { const char* name; juce::Array<juce::var> args; const char* reply; } cases[] = {
        { "no argument", {},                                  R"({"ok": false, "error": "expected array of markers"})" },
        { "null",        { juce::var() },                     R"({"ok": false, "error": "expected array of markers"})" },
        { "object",      { json (R"({"name": "Verse"})") },   R"({"ok": false, "error": "expected array of markers"})" },
        { "text",        { "[1]" },                           R"({"ok": false, "error": "expected array of markers"})" },
        { "empty array", { json ("[]") },                     R"({"ok": true, "created": 0})" },
    };

    for (const auto& c : cases)
    {
        const auto answer = page->call ("vexlo.createMarkers", c.args);
        ASSERT_EQ (answer.count(), 1) << c.name << ": not answered before the handler returned";
        EXPECT_EQ (answer.firstAsJson(), c.reply) << c.name;
        // The same thread as the test shows the reply was given inside the handler and not by the
        // worker.
        EXPECT_EQ (answer.first().thread, std::this_thread::get_id()) << c.name;
    }

    // The pause gives any posted marker time to reach the DAW before the test checks that none
    // did.
    juce::Thread::sleep (100);
    EXPECT_TRUE (daw->getCalls().empty());
}

TEST_F (CreateMarkers, eachElementBecomesOneMarkerWithDefaultsForWhatItLacks)
{
    const auto answer = callAndWait ("vexlo.createMarkers", { json (R"([
        {"number": 4, "startSeconds": 1.5, "endSeconds": 3.25, "name": "Verse \u00e9", "comments": "take 2"},
        {"name": "Chorus"},
        7,
        "text",
        {"number": null, "startSeconds": null, "name": null},
        {"number": 2.9, "startSeconds": "12", "name": 5}
    ])") });

    EXPECT_EQ (answer.count(), 1);
    // The count includes the elements that were not objects, since each element yields one marker.
    EXPECT_EQ (answer.firstAsJson(), R"({"ok": true, "created": 6})");

    juce::StringArray commands;

    for (const auto& call : daw->getCalls())
        commands.add (call.command + " " + toJson (call.values));

    // Compared with the input: a missing number becomes 1 but a null one becomes 0, and 2.9 is cut
    // to 2. The text "12" reads as 12.0, and the number 5 becomes the name "5". Elements that are
    // not objects get every default.
    EXPECT_EQ (commands, juce::StringArray ({
        R"(createMarker [4, 1.5, 3.25, "Verse \u00e9", "take 2"])",
        "createMarker [1, 0.0, 0.0, \"Chorus\", \"\"]",
        "createMarker [1, 0.0, 0.0, \"\", \"\"]",
        "createMarker [1, 0.0, 0.0, \"\", \"\"]",
        "createMarker [0, 0.0, 0.0, \"\", \"\"]",
        "createMarker [2, 12.0, 0.0, \"5\", \"\"]" }));
}

TEST_F (CreateMarkers, oneAnswerAfterTheLastMarkerKeepsTheFirstErrorText)
{
    const DawResult created { true, "{}", {} };
    // In "first error is empty", the empty text is passed over in favour of the next non-empty
    // one. When every failure is empty, the reply falls back to "create failed". In every case,
    // "created" counts only the successes.
    const struct { const char* name; std::vector<DawResult> replies; const char* answer; } cases[] = {
        { "all created",          { created, created, created },
                                  R"({"ok": true, "created": 3})" },
        { "mixed",                { created, { false, {}, "Marker exists" }, { false, {}, "Session closed" } },
                                  R"({"ok": false, "created": 1, "error": "Marker exists"})" },
        { "first error is empty", { { false, {}, {} }, created, { false, {}, "Session closed" } },
                                  R"({"ok": false, "created": 1, "error": "Session closed"})" },
        { "only empty errors",    { created, { false, {}, {} }, { false, {}, {} } },
                                  R"({"ok": false, "created": 1, "error": "create failed"})" },
    };

    for (const auto& c : cases)
    {
        daw->queueMarkerReplies (c.replies);
        const auto answer = callAndWait ("vexlo.createMarkers", { json (R"([{"name": "a"}, {"name": "b"}, {"name": "c"}])") });

        // The pause gives a second, unwanted answer time to arrive before the count is checked.
        juce::Thread::sleep (50);
        EXPECT_EQ (answer.count(), 1) << c.name;
        EXPECT_EQ (answer.firstAsJson(), c.answer) << c.name;
        // A different thread from the test's shows the answer came from the worker after the last
        // marker.
        EXPECT_NE (answer.first().thread, std::this_thread::get_id()) << c.name;
        EXPECT_EQ (daw->takeCalls().size(), 3u) << c.name;
    }
}

TEST_F (CreateMarkers, aBatchAnswersOnceWhileTheWorkerRacesThePosting)
{
    // The worker answers the first markers while the handler is still posting the rest.
    constexpr int numMarkers = 2000;
    juce::Array<juce::var> markers;

    for (int i = 0; i < numMarkers; ++i)
        markers.add (json (R"({"number": )" + juce::String (i) + "}"));

    for (int round = 0; round < 5; ++round)
    {
        const auto answer = callAndWait ("vexlo.createMarkers", { juce::var (markers) });
        // All 2000 commands must reach the DAW. The following pause would let a duplicate answer
        // show up in the count.
        ASSERT_TRUE (daw->waitForCalls ((size_t) numMarkers));
        juce::Thread::sleep (50);

        EXPECT_EQ (answer.count(), 1);
        EXPECT_EQ (answer.firstAsJson(), R"({"ok": true, "created": 2000})");
        EXPECT_EQ (daw->takeCalls().size(), (size_t) numMarkers);
    }
}

TEST_F (CreateMarkers, closingTheEditorWithMarkersQueuedLeavesTheCallUnanswered)
{
    // With the gate closed, the worker holds at the first marker, so the other two are still
    // queued when it is stopped.
    daw->closeGate();
    const auto answer = page->call ("vexlo.createMarkers", { json (R"([{"name": "a"}, {"name": "b"}, {"name": "c"}])") });
    ASSERT_TRUE (daw->waitUntilHeld());

    // What the editor's destructor does: the worker stops and drops the queued markers.
    processor.dawBridge->stop();

    EXPECT_FALSE (answer.waitFor (1, 500));
    // Only the held marker reached the DAW. The two queued ones were dropped with the worker.
    EXPECT_EQ (daw->getCalls().size(), 1u);

    // The worker starts again for the next call, which gets its own answer.
    const auto next = callAndWait ("vexlo.createMarkers", { json (R"([{"name": "d"}])") });
    EXPECT_EQ (next.firstAsJson(), R"({"ok": true, "created": 1})");
    // The earlier call stays unanswered even after the worker has run again.
    EXPECT_EQ (answer.count(), 0);
}

} // namespace
} // namespace vexlo::test
