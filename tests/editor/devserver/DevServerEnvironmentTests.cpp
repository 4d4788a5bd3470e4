// The "dev" environment, which depends on a server on port 3001 of this machine: chosen only
// while that server answers. These tests own the port (ctest resource lock).

#include "editor/Environment.h"
#include "editor/VexloEditor.h"
#include "editor/handlers/EnvironmentHandlers.h"
#include "editor/support/PageServer.h"
#include "editor/support/TemporaryHome.h"
#include "editor/support/TestDisplay.h"
#include "processor/VexloProcessor.h"

#include <gtest/gtest.h>

namespace
{
using namespace vexlo;

constexpr int devPort = 3001;

struct DevEnvironment : public ::testing::Test
{
    // Passes env as the only argument and returns the reply as one-line JSON, so tests can compare
    // whole strings. It relies on the handler calling back before it returns; otherwise the result
    // is the JSON of an empty var.
    juce::String setEnv (const juce::String& env)
    {
        juce::var reply;
        handleSetEnv (processor, { env }, [&] (juce::var value) { reply = value; });
        return juce::JSON::toString (reply, true);
    }

    juce::String getEnv()
    {
        juce::var reply;
        handleGetEnv ({}, [&] (juce::var value) { reply = value; });
        // Only the "env" field is kept, so other fields of the reply do not affect these checks.
        return reply["env"].toString();
    }

    test::NoDisplay noDisplay;   // the editors here are never shown: no browser helper is needed
    test::TemporaryHome home;
    VexloProcessor processor;
};

TEST_F (DevEnvironment, DevIsAcceptedOnlyWhileItsServerAnswers)
{
    saveEnv ("beta");
    // Waits up to 120 s for nothing to hold the port, so the first "dev" request finds no server.
    ASSERT_TRUE (test::waitUntilPortIsFree (devPort, 120000));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (setEnv ("dev"), R"({"ok": false, "error": "dev server unreachable"})");
    // Records the time the refusal took, rounded to whole milliseconds (for example 12.7 becomes
    // "13").
    RecordProperty ("unreachableAnswerMs", juce::String (juce::Time::getMillisecondCounterHiRes() - start, 0).toStdString());
    EXPECT_EQ (loadEnv(), "beta") << "the setting stays as it was";

    const auto work = home.getFolder().getChildFile ("server");
    test::PageServer server (work, "events", devPort);
    ASSERT_TRUE (server.isRunning()) << "port " << devPort << " stayed taken";

    // Given the same request, the answer changes only because a server now answers on the port.
    EXPECT_EQ (setEnv ("dev"), R"({"ok": true, "env": "dev"})");
    EXPECT_EQ (loadEnv(), "dev");
    EXPECT_TRUE (server.getAccessLog().joinIntoString ("\n").contains ("GET /")) << "the probe reached the server";
}

TEST_F (DevEnvironment, StoredDevWithItsServerDownShowsProductionAndKeepsTheSetting)
{
    home.storeEnv ("dev");
    // A byte-for-byte snapshot, so the last check can prove that falling back to production wrote
    // nothing.
    const auto before = home.settingsFile().loadFileAsString();

    {
        const auto work = home.getFolder().getChildFile ("server");
        // The server lives only inside this block. Leaving the block closes the port and destroys
        // the first editor before the second one is created.
        test::PageServer server (work, "events", devPort);
        ASSERT_TRUE (server.isRunning());

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        EXPECT_EQ (getCurrentEnv(), "dev");
        EXPECT_EQ (getEnv(), "dev");
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    EXPECT_EQ (getCurrentEnv(), "prod");
    EXPECT_EQ (getEnv(), "prod");
    EXPECT_EQ (home.settingsFile().loadFileAsString(), before);
}

} // namespace
