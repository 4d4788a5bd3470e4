// The environment setting: its file, its validation, the origins and the page address, and the
// development-server probe.

#include "editor/Environment.h"
#include "editor/handlers/EnvironmentHandlers.h"
#include "editor/support/PageServer.h"
#include "editor/support/TemporaryHome.h"
#include "processor/VexloProcessor.h"

#include <gtest/gtest.h>

namespace
{
using namespace vexlo;

// Records the reply and counts completions. The count is checked as soon as the handler returns,
// so the handler must answer exactly once and before returning; a reply delivered later counts as
// none.
juce::var callHandler (const std::function<void (NativeFunctionCompletion)>& handler)
{
    juce::var reply;
    int answers = 0;
    handler ([&] (juce::var value) { reply = value; ++answers; });
    EXPECT_EQ (answers, 1);
    return reply;
}

// Each test gets its own temporary home, so the settings file that loadEnv and saveEnv use lies
// under it.
struct Environment : public ::testing::Test
{
    test::TemporaryHome home;
};

TEST_F (Environment, FirstRunShowsProductionAndWritesNothing)
{
    // With no settings file yet, loading reports prod and creates nothing. The file would be
    // Vexlo.settings in a Vexlo folder under the temporary home.
    EXPECT_EQ (loadEnv(), "prod");
    EXPECT_FALSE (home.settingsFile().exists());
    EXPECT_TRUE (home.settingsFile().isAChildOf (home.getFolder()));
    EXPECT_EQ (home.settingsFile().getFileName(), "Vexlo.settings");
    EXPECT_EQ (home.settingsFile().getParentDirectory().getFileName(), "Vexlo");

    // Even after setCurrentEnv with an empty value, the get handler answers prod with the four
    // names in their fixed order, and still writes no file.
    setCurrentEnv ({});
    const auto reply = callHandler ([] (auto done) { handleGetEnv ({}, done); });
    EXPECT_EQ (juce::JSON::toString (reply, true), R"({"ok": true, "env": "prod", "available": ["dev", "alpha", "beta", "prod"]})");
    EXPECT_FALSE (home.settingsFile().exists());
}

TEST_F (Environment, StoredNamesOutsideTheFourFallBackToProductionAndStayInTheFile)
{
    // Names are case-sensitive and untrimmed. Prod, BETA, staging, the empty name and " dev" are
    // stored as given but load as prod, and the file's text stays unchanged.
    for (const auto* stored : { "beta", "alpha", "dev", "prod", "Prod", "BETA", "staging", "", " dev" })
    {
        home.storeEnv (stored);
        const auto before = home.settingsFile().loadFileAsString();

        EXPECT_EQ (loadEnv(), isValidEnv (stored) ? juce::String (stored) : "prod") << stored;
        EXPECT_EQ (home.settingsFile().loadFileAsString(), before) << "loading never rewrites the file";
    }
}

TEST_F (Environment, SavingWritesOnlyWhenTheNameChanges)
{
    saveEnv ("beta");
    EXPECT_EQ (loadEnv(), "beta");

    const auto file = home.settingsFile();
    // The modification time is moved an hour back so that any rewrite would show. Times are
    // compared in whole seconds because file systems may store them coarsely.
    const auto longAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    ASSERT_TRUE (file.setLastModificationTime (longAgo));

    // Saving the name already stored must leave the file untouched.
    saveEnv ("beta");
    EXPECT_EQ (file.getLastModificationTime().toMilliseconds() / 1000, longAgo.toMilliseconds() / 1000);

    saveEnv ("alpha");
    EXPECT_GT (file.getLastModificationTime(), longAgo);
    EXPECT_EQ (loadEnv(), "alpha");
    // The name is stored as a VALUE element named env.
    EXPECT_TRUE (file.loadFileAsString().contains ("<VALUE name=\"env\" val=\"alpha\"/>"));
}

TEST_F (Environment, SetEnvStoresValidNamesAndRejectsEverythingElse)
{
    saveEnv ("alpha");

    struct Case { juce::Array<juce::var> args; const char* reply; const char* stored; };

    // Extra arguments are ignored. A rejected name, including a number or no argument at all,
    // leaves the last accepted name, prod, in place.
    const Case cases[] = {
        { { "beta" },             R"({"ok": true, "env": "beta"})",                "beta" },
        { { "beta", "extra" },    R"({"ok": true, "env": "beta"})",                "beta" },
        { { "prod" },             R"({"ok": true, "env": "prod"})",                "prod" },
        { { "Prod" },             R"({"ok": false, "error": "invalid_env"})",      "prod" },
        { { "staging" },          R"({"ok": false, "error": "invalid_env"})",      "prod" },
        { { "" },                 R"({"ok": false, "error": "invalid_env"})",      "prod" },
        { { 3 },                  R"({"ok": false, "error": "invalid_env"})",      "prod" },
        { {},                     R"({"ok": false, "error": "invalid_env"})",      "prod" },
    };

    VexloProcessor processor;

    for (const auto& c : cases)
    {
        const auto reply = callHandler ([&] (auto done) { handleSetEnv (processor, c.args, done); });
        EXPECT_EQ (juce::JSON::toString (reply, true), c.reply);
        EXPECT_EQ (loadEnv(), c.stored);
    }
}

TEST (EnvironmentNames, OriginsAndPageAddress)
{
    // The names always come in this order, the same one the get handler reports.
    EXPECT_EQ (getAvailableEnvs(), juce::StringArray ({ "dev", "alpha", "beta", "prod" }));

    for (const auto* name : { "dev", "alpha", "beta", "prod" })
        EXPECT_TRUE (isValidEnv (name));

    for (const auto* name : { "Dev", "PROD", "", "prod ", "production" })
        EXPECT_FALSE (isValidEnv (name));

    // Only dev is a local plain-HTTP origin. The others must be HTTPS origins with a host and no
    // trailing slash, so that paths can be appended to them.
    EXPECT_EQ (baseUrlForEnv ("dev"), "http://localhost:3001");

    for (const auto* name : { "alpha", "beta", "prod" })
    {
        const auto origin = baseUrlForEnv (name);
        EXPECT_TRUE (origin.startsWith ("https://")) << name;
        EXPECT_FALSE (origin.endsWith ("/")) << name;
        EXPECT_EQ (juce::URL (origin).getDomain().isNotEmpty(), true) << name;
    }

    // The address is the origin, a v query holding the millisecond timestamp, and vexlo=plugin.
    // Two addresses built 1000 ms apart differ only in that timestamp.
    const auto now = juce::Time::currentTimeMillis();
    const auto address = makePageAddress ("prod", now);
    EXPECT_EQ (address, baseUrlForEnv ("prod") + "/?v=" + juce::String (now) + "&vexlo=plugin");
    EXPECT_EQ (juce::String (now).length(), 13);
    EXPECT_EQ (makePageAddress ("prod", now + 1000).replace (juce::String (now + 1000), juce::String (now)), address);
}

TEST (DevServerProbe, AnsweringServerIsReachableAndSilentOrClosedPortsAreNot)
{
    const auto work = test::uniqueTemporaryFolder ("vexlo-probe");
    test::PageServer server (work, "events");
    ASSERT_TRUE (server.isRunning());

    // A server that answers HTTP counts as reachable.
    EXPECT_TRUE (isDevServerReachable (server.getOrigin()));

    // A port that accepts connections but never answers, and a port with no listener at all.
    juce::StreamingSocket silent;
    ASSERT_TRUE (silent.createListener (0, "127.0.0.1"));
    const auto silentAddress = "http://127.0.0.1:" + juce::String (silent.getBoundPort());

    // A listener is bound only to obtain a free port and is then closed, so connections to that
    // port are refused.
    juce::StreamingSocket closedPortHolder;
    ASSERT_TRUE (closedPortHolder.createListener (0, "127.0.0.1"));
    const auto closedAddress = "http://127.0.0.1:" + juce::String (closedPortHolder.getBoundPort());
    closedPortHolder.close();

    for (const auto& address : { silentAddress, closedAddress })
    {
        // Both probes must fail. Their durations are recorded as test properties rather than
        // asserted.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_FALSE (isDevServerReachable (address)) << address;
        ::testing::Test::RecordProperty ((address == silentAddress ? "silentProbeMs" : "closedProbeMs"),
                                         juce::String (juce::Time::getMillisecondCounterHiRes() - start, 0).toStdString());
    }

    // The server stops before its folder is deleted.
    server.stop();
    work.deleteRecursively();
}

} // namespace
