/*
 * Checks the page's native functions against one table. The published names must match the table
 * exactly. Each call must answer exactly once: immediate calls answer on the calling thread before
 * returning, and worker-bound calls answer later, off that thread, in the order they were made.
 * While a scripted DAW command holds the worker at the adapter's gate, queued calls cannot run, so
 * early and late answers can be told apart; stopping the bridge must drop whatever is still
 * queued.
 */
#include "ScriptedDawFixture.h"

#include "recorder/RecorderTestEnvironment.h"


#include <thread>

namespace vexlo::test
{
namespace
{
// recStart answers once the recorder's device opened or failed, from its device thread (or from
// a stop or cancel that abandons the start), in no order with the worker's answers.
enum class Answers { atOnce, worker, device };

// Pairs a function name with the way its answer is expected to arrive.
struct Row
{
    const char* name;
    Answers answers;
};

// Every function the page can call, in the order the editor registers them.
const Row table[] = {
    { "vexlo.openExternal",      Answers::atOnce },
    { "vexlo.getEnv",            Answers::atOnce },
    { "vexlo.setEnv",            Answers::atOnce },
    { "dawGetPluginInfo",        Answers::atOnce },
    { "dawGetSessionName",       Answers::worker },
    { "dawGetStatus",            Answers::worker },
    { "dawGetTransportPosition", Answers::worker },
    { "dawTogglePlay",           Answers::worker },
    { "dawSeek",                 Answers::worker },
    { "vexlo.setTrackData",      Answers::atOnce },
    { "vexlo.prefetch",          Answers::atOnce },
    { "vexlo.seekTo",            Answers::worker },
    { "vexlo.setPlayMode",       Answers::atOnce },
    { "vexlo.setReferenceGain",  Answers::atOnce },
    { "vexlo.unload",            Answers::atOnce },
    { "vexlo.setRange",          Answers::worker },
    { "vexlo.toggleLoop",        Answers::worker },
    { "vexlo.clearRange",        Answers::worker },
    { "vexlo.exportFromDaw",     Answers::worker },
    { "vexlo.uploadBlock",       Answers::worker },
    { "vexlo.cleanupTemp",       Answers::worker },
    { "vexlo.recStart",          Answers::device },
    { "vexlo.recStop",           Answers::atOnce },
    { "vexlo.recCancel",         Answers::atOnce },
    { "vexlo.getTransport",      Answers::atOnce },
    { "vexlo.getSessionTempo",   Answers::atOnce },
    { "vexlo.resizeEditor",      Answers::atOnce },
    { "vexlo.setEditorBgColor",  Answers::atOnce },
    { "vexlo.listMarkers",       Answers::worker },
    { "vexlo.createMarkers",     Answers::worker },
    { "vexlo.clearMarkers",      Answers::worker },
};

/** The names of the answers in the order they arrived, from whichever thread. */
struct ArrivalLog
{
    // The callback captures this, so the log must outlive every call that may still answer through
    // it; the lock is needed because answers arrive from the worker, the device thread and the
    // test thread alike.
    NativeFunctionCompletion completion (const juce::String& name)
    {
        return [this, name] (juce::var)
        {
            const juce::ScopedLock sl (lock);
            names.add (name);
        };
    }

    // Returns a copy taken under the lock, so the caller reads a fixed snapshot while late answers
    // may still be appended.
    juce::StringArray get() const
    {
        const juce::ScopedLock sl (lock);
        return names;
    }

    juce::CriticalSection lock;
    juce::StringArray names;
};

class FunctionTable : public ScriptedDawFixture
{
protected:
    // The temporary file's path is used as a folder holding "mix.wav" with a few bytes of text, so
    // the upload and clean-up calls have an existing file to work on.
    FunctionTable()
    {
        exportedFolder.getFile().createDirectory();
        exportedFile = exportedFolder.getFile().getChildFile ("mix.wav");
        exportedFile.replaceWithText ("bounce");
    }

    // The folder still holds the file, so it is removed recursively rather than left to the
    // temporary file object.
    ~FunctionTable() override
    {
        exportedFolder.getFile().deleteRecursively();
    }

    /** Arguments under which each function does its usual work (the worker-bound ones post). */
    juce::Array<juce::var> usualArguments (const juce::String& name) const
    {
        // The upload gets a JSON object naming the file, a three-byte range from offset 0 and a
        // target URL; JSON::toString quotes and escapes the path so it stays valid JSON.
        if (name == "vexlo.uploadBlock")
            return { json (R"({"tempPath": )" + juce::JSON::toString (exportedFile.getFullPathName())
                           + R"(, "offset": 0, "length": 3, "url": "http://127.0.0.1:9/part"})") };

        if (name == "vexlo.cleanupTemp")
            return { exportedFile.getFullPathName() };

        if (name == "vexlo.createMarkers")
            return { json (R"([{"name": "a"}, {"name": "b"}])") };

        // Every other function is called with an empty argument list.
        return {};
    }

    // Held for the fixture's whole lifetime, so every recStart made here runs inside the recorder
    // test environment.
    RecorderTestEnvironment noAudioDevice;
    juce::TemporaryFile exportedFolder;
    juce::File exportedFile;
};

// Both lists are sorted case-sensitively before comparing, so registration order is ignored but
// any missing, extra or misspelt name fails; the table has 31 rows.
TEST_F (FunctionTable, publishesExactlyTheThirtyOneNames)
{
    juce::StringArray expected;

    for (const auto& row : table)
        expected.add (row.name);

    auto names = page->getNames();
    names.sort (false);
    expected.sort (false);
    EXPECT_EQ (names, expected);
}

TEST_F (FunctionTable, eachAnswersOnceAtOnceOrFromTheWorkerInCallOrder)
{
    // A command held inside the DAW keeps the worker busy, so nothing posted can answer early.
    daw->closeGate();
    // The blocker's togglePlay is what sits at the gate; nothing queued behind it can run until
    // release().
    AnswerRecorder blocker;
    processor.dawBridge->togglePlay (blocker.completion());
    ASSERT_TRUE (daw->waitUntilHeld());

    ArrivalLog arrivals;
    std::map<juce::String, AnswerRecorder> answers;
    juce::StringArray workerCalls;

    for (const auto& row : table)
    {
        // std::map keeps each element at a fixed address, so this reference stays valid while
        // later rows insert their own recorders.
        AnswerRecorder& answer = answers[row.name];
        // The arrival is logged before the answer is recorded, so the arrival log's order is the
        // order in which answers were actually delivered.
        page->call (row.name, usualArguments (row.name), [log = answer.completion(), arrival = arrivals.completion (row.name)] (juce::var reply)
        {
            arrival (reply);
            log (reply);
        });

        // Device-bound rows are left unchecked here because their answer may come at any moment,
        // before or after the call returns.
        if (row.answers == Answers::atOnce)
        {
            ASSERT_EQ (answer.count(), 1) << row.name << " did not answer before returning";
            EXPECT_EQ (answer.first().thread, std::this_thread::get_id()) << row.name;
        }
        else if (row.answers == Answers::worker)
        {
            EXPECT_EQ (answer.count(), 0) << row.name << " answered although the worker is busy";
            workerCalls.add (row.name);
        }
    }

    // Opening the gate lets the blocker finish, after which the worker runs the queued calls one
    // by one.
    daw->release();

    for (const auto& row : table)
    {
        const auto& answer = answers[row.name];
        // Waits for recStart as well as the worker-bound calls; an immediate call already holds
        // its single answer.
        ASSERT_TRUE (answer.waitFor (1)) << row.name << " never answered";

        if (row.answers == Answers::worker)
            EXPECT_NE (answer.first().thread, std::this_thread::get_id()) << row.name;
    }

    // Gives any second, duplicate answer time to arrive before the counts are checked.
    juce::Thread::sleep (100);

    for (const auto& row : table)
        EXPECT_EQ (answers[row.name].count(), 1) << row.name;

    // Only worker-bound names are kept, so recStart's answer, which may land anywhere in the log,
    // cannot disturb the order check.
    juce::StringArray workerArrivals;

    for (const auto& name : arrivals.get())
        if (workerCalls.contains (name))
            workerArrivals.add (name);

    EXPECT_EQ (workerArrivals, workerCalls);
}

// Stops the bridge while worker-bound calls are still queued behind the held command and expects
// none of them to answer or take effect.
TEST_F (FunctionTable, workerBoundCallsQueuedWhenTheEditorClosesAreNeverAnswered)
{
    daw->closeGate();
    AnswerRecorder blocker;
    processor.dawBridge->togglePlay (blocker.completion());
    ASSERT_TRUE (daw->waitUntilHeld());

    std::map<juce::String, AnswerRecorder> answers;

    for (const auto& row : table)
        if (row.answers == Answers::worker)
            answers[row.name] = page->call (row.name, usualArguments (row.name));

    // What the editor's destructor does.
    processor.dawBridge->stop();
    // If the bridge still ran a queued command after stopping, 500 ms gives it time to answer and
    // be counted.
    juce::Thread::sleep (500);

    for (const auto& [name, answer] : answers)
        EXPECT_EQ (answer.count(), 0) << name;

    // cleanupTemp was queued with this file's path, so the file still existing shows the queued
    // call never ran.
    EXPECT_TRUE (exportedFile.existsAsFile()) << "the queued clean-up ran";
}

} // namespace
} // namespace vexlo::test
