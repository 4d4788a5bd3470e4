// The editor on screen with a page from the development server on port 3001: the events the
// page receives after a reset, fifty open/close cycles that must leave nothing behind, a
// sign-in that outlives the window, and one storage for the editors of several instances.

#include "editor/VexloEditor.h"
#include "editor/support/BrowserTestWindow.h"
#include "editor/support/PageServer.h"
#include "editor/support/ProcessTable.h"
#include "editor/support/TemporaryHome.h"
#include "editor/support/TestDisplay.h"
#include "platform/PrivateFolder.h"
#include "processor/VexloProcessor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace vexlo;

constexpr int devPort = 3001;

struct EditorPage : public ::testing::Test
{
    void SetUp() override
    {
        if (test::TestDisplay::forThisProcess() == nullptr)
            GTEST_FAIL() << "no X server (Xvfb and openbox are needed)";

        home.storeEnv ("dev");
        server = std::make_unique<test::PageServer> (home.getFolder().getChildFile ("server"), "events", devPort);
        ASSERT_TRUE (server->isRunning()) << "port " << devPort << " stayed taken";
    }

    void TearDown() override
    {
        closeEditor();
        server = nullptr;
    }

    VexloEditor& openEditor()
    {
        editor.reset (dynamic_cast<VexloEditor*> (processor.createEditorIfNeeded()));
        test::showOnDesktop (*editor);
        return *editor;
    }

    void closeEditor()
    {
        editor = nullptr;
    }

    int pagesLoaded() const
    {
        const auto log = server->getAccessLog();
        return (int) std::count_if (log.begin(), log.end(), [] (const juce::String& line) { return line.contains ("POST /report/ready"); });
    }

    test::TemporaryHome home;
    std::unique_ptr<test::PageServer> server;
    VexloProcessor processor;
    std::unique_ptr<VexloEditor> editor;
};

TEST_F (EditorPage, AfterAResetTheNextTickPushesExactlyTheFiveEvents)
{
    auto& shown = openEditor();
    ASSERT_TRUE (server->waitForReport ("ready", 60000, true).toString().endsWith ("&vexlo=plugin"));

    // The page had no functions yet when the first tick ran; the reset makes up for it, as
    // "vexlo.getTransport" does for a page.
    shown.resetPushedState();

    const auto events = server->waitForReport ("events", 20000, true);
    EXPECT_EQ (juce::JSON::toString (events, true),
               R"([["__vexloTransport", 0, false, false, 0, 0, 0], ["__vexloAudioState", 0], ["__vexloTrackDuration", 0], )"
               R"(["__vexloUploadProgress", 0, 0], ["__vexloTempo", 120, 4, 4]])");
}

TEST_F (EditorPage, FiftyOpenCloseCyclesLeaveNoProcessThreadOrDescriptorBehind)
{
    const auto tag = "VEXLO_EDITOR_CYCLE_TAG=" + juce::Uuid().toString();
    setenv ("VEXLO_EDITOR_CYCLE_TAG", tag.fromFirstOccurrenceOf ("=", false, false).toRawUTF8(), 1);

    int cycles = 0;

    const auto cycle = [&]
    {
        openEditor();
        ++cycles;
        const auto loaded = test::waitUntil ([&] { return pagesLoaded() >= cycles; }, 60000, true);
        const auto processesWhileOpen = test::countTaggedProcesses (tag);
        closeEditor();
        return loaded && processesWhileOpen > 0;
    };

    // The first editor brings up what lasts (the X connection, JUCE's timer thread).
    // Gone and reaped: reaping happens on a thread of its own, a moment after the helper ends.
    ASSERT_TRUE (cycle()) << "the page did not load, or the helper was not found";
    test::waitUntil ([&] { return test::countTaggedProcesses (tag) == 0 && test::countZombieChildren ("vexlo-webview") == 0; }, 20000, true);
    const auto threadsBefore = test::countEntries ("/proc/self/task");
    const auto descriptorsBefore = test::countEntries ("/proc/self/fd");

    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE (cycle()) << "cycle " << i;

    test::waitUntil ([&]
                     {
                         return test::countTaggedProcesses (tag) == 0
                             && test::countZombieChildren ("vexlo-webview") == 0
                             && test::countEntries ("/proc/self/task") == threadsBefore
                             && test::countEntries ("/proc/self/fd") == descriptorsBefore;
                     },
                     20000, true);

    EXPECT_EQ (test::countTaggedProcesses (tag), 0);
    EXPECT_EQ (test::countZombieChildren ("vexlo-webview"), 0);
    EXPECT_EQ (test::countEntries ("/proc/self/task"), threadsBefore);
    EXPECT_EQ (test::countEntries ("/proc/self/fd"), descriptorsBefore);

    unsetenv ("VEXLO_EDITOR_CYCLE_TAG");
}

TEST_F (EditorPage, ACookieAndStorageOfThePageAreThereWhenTheWindowOpensAgainAndForTheUserAlone)
{
    server = nullptr;
    server = std::make_unique<test::PageServer> (home.getFolder().getChildFile ("profile-server"), "profile", devPort);
    ASSERT_TRUE (server->isRunning());

    const auto visits = [this]
    {
        const auto log = server->getAccessLog();
        return (int) std::count_if (log.begin(), log.end(), [] (const juce::String& line) { return line.contains ("POST /report/visit"); });
    };

    // Each opening starts a new browser helper; the first finds nothing of an earlier one. The
    // window closes as soon as the page has set its cookie and stored its value.
    for (int opening = 1; opening <= 2; ++opening)
    {
        SCOPED_TRACE (opening);
        openEditor();
        ASSERT_TRUE (test::waitUntil ([&] { return visits() >= opening; }, 60000, true)) << "the page did not load";
        const auto found = server->waitForReport ("visit", 1000, true);
        const auto closing = juce::Time::getMillisecondCounterHiRes();
        closeEditor();
        std::cout << "closing the window took " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - closing) << " ms" << std::endl;

        if (opening == 1)
            EXPECT_EQ (juce::JSON::toString (found, true), R"({"cookie": "", "stored": null})");
        else
            EXPECT_EQ (juce::JSON::toString (found, true), R"({"cookie": "vexloSignIn=kept", "stored": "kept"})");
    }

    // The profile, the cache folder and everything in them: nothing for the group or others.
    const auto folder = home.cacheFolder().getChildFile ("Vexlo");
    ASSERT_TRUE (folder.getChildFile ("cookies.sqlite").existsAsFile());
    EXPECT_TRUE (isPrivateFolder (folder));
    juce::StringArray reachable;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
    {
        struct stat info {};

        // A link's own rights mean nothing.
        if (lstat (entry.getFile().getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISLNK (info.st_mode)
            && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
            reachable.add (entry.getFile().getRelativePathFrom (folder) + " " + juce::String::formatted ("%o", (unsigned) (info.st_mode & 07777)));
    }

    EXPECT_EQ (reachable.joinIntoString ("\n"), juce::String());
    EXPECT_GT (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (EditorPage, EveryPageOfFourInstancesOpenedAndClosedTwiceFindsWhatEveryEarlierOneStored)
{
    server = nullptr;
    server = std::make_unique<test::PageServer> (home.getFolder().getChildFile ("storage-server"), "storage", devPort);
    ASSERT_TRUE (server->isRunning());

    const auto keysOf = [] (const juce::Array<juce::var>& visits)
    {
        juce::StringArray keys;

        for (const auto& visit : visits)
            keys.add (visit["key"].toString());

        return keys;
    };

    // The four instances of a project, each with its editor open at once; all closed, then all
    // opened again; then one more page reads what is stored.
    VexloProcessor instances[4];
    juce::StringArray storedBefore;

    for (int round = 1; round <= 3; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        const auto editorsThisRound = round < 3 ? 4 : 1;
        std::vector<std::unique_ptr<VexloEditor>> editors;

        for (int i = 0; i < editorsThisRound; ++i)
        {
            editors.emplace_back (dynamic_cast<VexloEditor*> (instances[i].createEditorIfNeeded()));
            test::showOnDesktop (*editors.back());
        }

        const auto expected = (round - 1) * 4 + editorsThisRound;
        ASSERT_TRUE (test::waitUntil ([&] { return server->getReports ("visit-").size() >= expected; }, 120000, true))
            << "only " << server->getReports ("visit-").size() << " of " << expected << " pages reported";

        // One helper shows every editor (others started at the same moment find it and leave).
        EXPECT_TRUE (test::waitUntil ([] { return test::findProcesses (getpid(), "vexlo-webview").size() == 1; }, 20000, true))
            << test::findProcesses (getpid(), "vexlo-webview").size() << " helpers";

        const auto visits = server->getReports ("visit-");

        for (const auto& visit : visits)
        {
            if (storedBefore.contains (visit["key"].toString()))
                continue;

            SCOPED_TRACE (juce::JSON::toString (visit, true));
            EXPECT_TRUE ((bool) visit["readBack"]) << "a page's own value reads back at once";
            EXPECT_TRUE ((bool) visit["answered"]);

            for (const auto& key : storedBefore)
                EXPECT_TRUE (visit["found"].getArray()->contains (key)) << key << " is lost";
        }

        storedBefore = keysOf (visits);
        editors.clear();
    }
}

} // namespace
