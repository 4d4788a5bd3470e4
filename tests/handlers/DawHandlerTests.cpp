/*
 * Checks the DAW page functions against a scripted DAW. It covers which command each function
 * sends with which converted arguments, how clearRange uses the host position, and that worker
 * replies reach the page unchanged and off the message thread.
 */
#include "ScriptedDawFixture.h"

#include <limits>
#include <thread>

namespace vexlo::test
{
namespace
{
using DawHandlers = ScriptedDawFixture;

struct ArgumentCase
{
    const char* name;
    juce::Array<juce::var> args;
    const char* command; // what reaches the DAW, as JSON arguments
};

TEST_F (DawHandlers, argumentsReachTheDawConvertedWithTheirDefaults)
{
    // Reading the expected commands: a missing number is 0.0, a leading number is read from text
    // ("7.5s" gives 7.5) and extra arguments are ignored. setRange keeps a backwards range as
    // given, and 1 counts as true for the loop. clearMarkers sends an empty list for anything but
    // an array, truncates 4.9 to 4, and clamps 1e12 to the int limits.
    const struct { const char* function; std::vector<ArgumentCase> cases; } functions[] = {
        { "dawSeek", {
            { "no argument", {},               "seek [0.0]" },
            { "seconds",     { 61.5 },         "seek [61.5]" },
            { "negative",    { -2.25 },        "seek [-2.25]" },
            { "text",        { "7.5s" },       "seek [7.5]" },
            { "extra",       { 3, 99 },        "seek [3.0]" } } },
        { "vexlo.seekTo", {
            { "no argument", {},               "seek [0.0]" },
            { "seconds",     { 61.5 },         "seek [61.5]" },
            { "text",        { "7.5s" },       "seek [7.5]" } } },
        { "vexlo.setRange", {
            { "no argument", {},               "setSelection [0.0, 0.0, 0.0]" },
            { "start only",  { 4.0 },          "setSelection [4.0, 0.0, 0.0]" },
            { "backwards",   { 10, 5 },        "setSelection [10.0, 5.0, 0.0]" } } },
        { "vexlo.toggleLoop", {
            { "no argument", {},               "setLoopPlayback [false]" },
            { "true",        { true },         "setLoopPlayback [true]" },
            { "one",         { 1 },            "setLoopPlayback [true]" },
            { "false",       { false },        "setLoopPlayback [false]" } } },
        { "vexlo.clearMarkers", {
            { "no argument", {},                                   "clearMarkers [[]]" },
            { "not array",   { 3 },                                "clearMarkers [[]]" },
            { "object",      { json (R"({"numbers": [1]})") },     "clearMarkers [[]]" },
            { "empty",       { json ("[]") },                      "clearMarkers [[]]" },
            { "mixed",       { json (R"([3, 4.9, "5"])") },        "clearMarkers [[3, 4, 5]]" },
            { "huge",        { json ("[1e12, -1e12]") },           "clearMarkers [[2147483647, -2147483648]]" } } },
    };

    for (const auto& f : functions)
    {
        for (const auto& c : f.cases)
        {
            // Each case must leave exactly one command, which takeOnlyCommand returns as "name
            // [arguments]".
            const auto answer = callAndWait (f.function, c.args);
            EXPECT_TRUE ((bool) answer.first().value["ok"]) << f.function << " " << c.name << " " << answer.firstAsJson();
            EXPECT_EQ (takeOnlyCommand(), c.command) << f.function << " " << c.name;
        }
    }
}

TEST_F (DawHandlers, clearRangeAsksForAnEmptySelectionAtTheHostPosition)
{
    // The arguments 5 and 6 are ignored. With the host position still 0, all three selection
    // values are 0.
    callAndWait ("vexlo.clearRange", { 5, 6 });
    EXPECT_EQ (takeOnlyCommand(), "setSelection [0.0, 0.0, 0.0]");

    // Writing the shared position directly shows that clearRange reads it at call time: all three
    // values become 42.25.
    processor.sharedState.positionSeconds = 42.25;
    callAndWait ("vexlo.clearRange");
    EXPECT_EQ (takeOnlyCommand(), "setSelection [42.25, 42.25, 42.25]");
}

TEST_F (DawHandlers, workerAnswersReachThePageUnchanged)
{
    // Each reply is the worker task's own, forwarded without a key added or changed.
    const struct { const char* function; const char* reply; } cases[] = {
        { "dawGetSessionName",       R"({"name": "Song", "ok": true})" },
        { "dawGetStatus",            R"({"connected": true, "sessionId": "scripted-session"})" },
        { "dawGetTransportPosition", R"({"connected": true, "position": 1.5, "is_playing": true})" },
        { "dawTogglePlay",           R"({"ok": true})" },
        { "vexlo.listMarkers",       R"({"ok": true, "body": "[]", "sampleRate": 48000.0})" },
    };

    for (const auto& c : cases)
    {
        const auto answer = callAndWait (c.function);
        EXPECT_EQ (answer.count(), 1) << c.function;
        EXPECT_EQ (answer.firstAsJson(), c.reply) << c.function;
        // Being answered off the test's thread shows the reply is the worker's, passed through.
        EXPECT_NE (answer.first().thread, std::this_thread::get_id()) << c.function << " answered on the message thread";
    }
}

} // namespace
} // namespace vexlo::test
