// The editor on screen while its browser helper, or only WebKit's web process inside it, is
// killed at the worst moments: right before a resize, a hide, a show, a close. The host (this
// process) must live through every one, the page must come back and answer calls, and twenty
// kills in a row must leave no process, zombie, thread or descriptor behind. And a page that
// floods the plug-in with messages: the message thread keeps moving and memory stays bounded.
// The page comes from the development server on port 3001 (ctest resource lock).

#include "editor/VexloEditor.h"
#include "editor/support/BrowserTestWindow.h"
#include "editor/support/PageServer.h"
#include "editor/support/ProcessTable.h"
#include "editor/support/TemporaryHome.h"
#include "editor/support/TestDisplay.h"
#include "processor/VexloProcessor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <unistd.h>

namespace juce
{
// JUCE's own single step of the message loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using namespace vexlo;

constexpr int devPort = 3001;

enum class Target { helper, webProcess };

const char* describe (Target target)
{
    return target == Target::helper ? "the browser helper" : "WebKit's web process";
}

/** The resident memory of this process, in bytes. */
juce::int64 residentBytes()
{
    const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), " ", {});
    return fields[1].getLargeIntValue() * (juce::int64) sysconf (_SC_PAGESIZE);
}

struct HelperLife : public ::testing::Test
{
    void SetUp() override
    {
        if (test::TestDisplay::forThisProcess() == nullptr)
            GTEST_FAIL() << "no X server (Xvfb and openbox are needed)";

        home.storeEnv ("dev");
    }

    void TearDown() override
    {
        editor = nullptr;
        server = nullptr;
        unsetenv ("VEXLO_HELPER_LIFE_TAG");
    }

    void serve (const juce::String& pages)
    {
        // The server itself carries no tag, whenever it starts.
        unsetenv ("VEXLO_HELPER_LIFE_TAG");
        server = std::make_unique<test::PageServer> (home.getFolder().getChildFile ("server-" + pages), pages, devPort);
        ASSERT_TRUE (server->isRunning()) << "port " << devPort << " stayed taken";

        // Carried by the helpers started from here on, and by the WebKit processes they start.
        setenv ("VEXLO_HELPER_LIFE_TAG", tag.toRawUTF8(), 1);
    }

    void openEditor()
    {
        editor.reset (dynamic_cast<VexloEditor*> (processor.createEditorIfNeeded()));
        test::showOnDesktop (*editor);
    }

    void openEditorShowingThePage()
    {
        const auto before = timesAnswered();
        openEditor();
        ASSERT_GE (waitForPageBack (before), 0.0) << "the page never answered";
        ASSERT_TRUE (test::waitUntil ([] { return webProcessPid() > 0; }, 20000, true));
    }

    int timesAnswered() const
    {
        const auto log = server->getAccessLog();
        return (int) std::count_if (log.begin(), log.end(), [] (const juce::String& line) { return line.contains ("POST /report/answered"); });
    }

    static pid_t findOne (pid_t parent, const char* name)
    {
        const auto found = test::findProcesses (parent, name);
        return found.size() == 1 ? found.front() : -1;
    }

    static pid_t helperPid()      { return findOne (getpid(), "vexlo-webview"); }
    static pid_t webProcessPid()  { return findOne (helperPid(), "WebKitWebProces"); }

    /** The web process once it has been there a second. WebKit's side in the helper aborts the
        whole helper when a web process dies before it has finished starting; the plug-in then
        starts a new helper, which is not what these tests look at.
    */
    static pid_t settledWebProcessPid()
    {
        pid_t seen = -1;
        auto since = juce::Time::getMillisecondCounterHiRes();

        test::waitUntil ([&]
                         {
                             const auto pid = webProcessPid();
                             const auto now = juce::Time::getMillisecondCounterHiRes();

                             if (pid != seen)
                             {
                                 seen = pid;
                                 since = now;
                             }

                             return pid > 0 && now - since >= 1000.0;
                         },
                         20000, true);

        return seen;
    }

    /** Kills the target, then gives the X server time to take the helper's windows away while
        the message loop does not run: the editor has had no chance to notice when the next
        step touches it. False when there was nothing to kill.
    */
    static bool kill (Target target)
    {
        const auto pid = target == Target::helper ? helperPid() : settledWebProcessPid();

        if (pid <= 0)
            return false;

        ::kill (pid, SIGKILL);
        juce::Thread::sleep (300);
        return true;
    }

    /** Waits until the page has answered a call more often than before; the milliseconds that
        took, or -1.
    */
    double waitForPageBack (int answeredBefore) const
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();

        if (! test::waitUntil ([&] { return timesAnswered() > answeredBefore; }, 60000, true))
            return -1.0;

        return juce::Time::getMillisecondCounterHiRes() - start;
    }

    /** Lets the editor notice and start again, as a host's message loop would. */
    static void runMessageLoop (int ms)
    {
        test::waitUntil ([] { return false; }, ms, true);
    }

    const juce::String tag = juce::Uuid().toString();
    test::TemporaryHome home;
    std::unique_ptr<test::PageServer> server;
    VexloProcessor processor;
    std::unique_ptr<VexloEditor> editor;
};

TEST_F (HelperLife, TheHostLivesThroughAKillBeforeEveryStepAndThePageComesBackAnswering)
{
    ASSERT_NO_FATAL_FAILURE (serve ("life"));

    for (const auto target : { Target::helper, Target::webProcess })
    {
        SCOPED_TRACE (describe (target));
        ASSERT_NO_FATAL_FAILURE (openEditorShowingThePage());

        // Killed, then resized before the editor can have noticed.
        auto before = timesAnswered();
        ASSERT_TRUE (kill (target));
        editor->setSize (800, 900);
        const auto afterResize = waitForPageBack (before);
        EXPECT_GE (afterResize, 0.0) << "the page did not come back after the resize";
        EXPECT_LT (afterResize, 30000.0);
        std::cout << "kill of " << describe (target) << ", then a resize: the page answered again after "
                  << juce::roundToInt (afterResize) << " ms" << std::endl;

        // Killed, then hidden; killed again while hidden, then shown.
        ASSERT_TRUE (test::waitUntil ([] { return webProcessPid() > 0; }, 20000, true));
        ASSERT_TRUE (kill (target));
        editor->setVisible (false);
        runMessageLoop (2000);
        kill (target);
        before = timesAnswered();
        editor->setVisible (true);
        const auto afterShow = waitForPageBack (before);
        EXPECT_GE (afterShow, 0.0) << "the page did not come back after hide and show";
        std::cout << "kills of " << describe (target) << " around a hide, then a show: the page answered again after "
                  << juce::roundToInt (afterShow) << " ms" << std::endl;

        // Killed, then closed before the editor can have noticed; then opened again.
        ASSERT_TRUE (test::waitUntil ([] { return webProcessPid() > 0; }, 20000, true));
        ASSERT_TRUE (kill (target));
        editor = nullptr;
        runMessageLoop (500);

        before = timesAnswered();
        openEditor();
        EXPECT_GE (waitForPageBack (before), 0.0) << "a new editor did not show the page";
        editor = nullptr;
    }

    EXPECT_TRUE (test::waitUntil ([this] { return test::countTaggedProcesses (tag) == 0; }, 20000, true));
}

TEST_F (HelperLife, TwentyKillsInARowLeaveNoProcessZombieThreadOrDescriptorBehind)
{
    ASSERT_NO_FATAL_FAILURE (serve ("life"));

    for (const auto target : { Target::helper, Target::webProcess })
    {
        SCOPED_TRACE (describe (target));
        ASSERT_NO_FATAL_FAILURE (openEditorShowingThePage());

        // One kill first: the first restart may bring up what lasts.
        auto before = timesAnswered();
        ASSERT_TRUE (kill (target));
        ASSERT_GE (waitForPageBack (before), 0.0);

        ASSERT_TRUE (test::waitUntil ([] { return webProcessPid() > 0; }, 20000, true));
        test::waitUntil ([] { return test::countZombieChildren ("vexlo-webview") == 0; }, 5000, true);
        runMessageLoop (1000);
        const auto processes = test::countTaggedProcesses (tag);
        const auto threads = test::countEntries ("/proc/self/task");
        const auto descriptors = test::countEntries ("/proc/self/fd");
        double slowest = 0.0;
        int sameHelper = 0;

        for (int i = 0; i < 20; ++i)
        {
            ASSERT_TRUE (test::waitUntil ([] { return webProcessPid() > 0; }, 20000, true)) << "kill " << i;
            before = timesAnswered();
            const auto helperBefore = helperPid();
            ASSERT_TRUE (kill (target)) << "kill " << i;
            const auto back = waitForPageBack (before);
            ASSERT_GE (back, 0.0) << "the page did not come back after kill " << i;
            slowest = std::max (slowest, back);
            sameHelper += helperPid() == helperBefore ? 1 : 0;
        }

        std::cout << "20 kills of " << describe (target) << ": the page answered again after at most "
                  << juce::roundToInt (slowest) << " ms; " << sameHelper << " times the same helper showed it again" << std::endl;

        // A web process's death is met by the helper reloading the page. (WebKit's side aborts
        // the whole helper when a web process dies while another is starting; a new helper
        // then shows the page, so not every kill need end that way.)
        if (target == Target::webProcess)
            EXPECT_GT (sameHelper, 0) << "the helper never reloaded the page itself";


        const auto settled = test::waitUntil ([&]
                                              {
                                                  return test::countTaggedProcesses (tag) == processes
                                                      && test::countZombieChildren ("vexlo-webview") == 0
                                                      && test::countEntries ("/proc/self/task") == threads
                                                      && test::countEntries ("/proc/self/fd") == descriptors;
                                              },
                                              20000, true);
        EXPECT_TRUE (settled);
        EXPECT_EQ (test::countTaggedProcesses (tag), processes) << "helpers and WebKit processes";
        EXPECT_EQ (test::countZombieChildren ("vexlo-webview"), 0);
        EXPECT_EQ (test::countEntries ("/proc/self/task"), threads);
        EXPECT_EQ (test::countEntries ("/proc/self/fd"), descriptors);

        editor = nullptr;
        EXPECT_TRUE (test::waitUntil ([this] { return test::countTaggedProcesses (tag) == 0; }, 20000, true));
    }
}

TEST_F (HelperLife, ClosingTheEditorNeverWaitsForTheHelperWhateverItIsDoing)
{
    enum class State { showingThePage, helperStopped, webProcessStopped, printing };

    for (const auto state : { State::showingThePage, State::helperStopped, State::webProcessStopped, State::printing })
    {
        const auto* name = state == State::showingThePage ? "showing the page"
                         : state == State::helperStopped ? "the helper stopped (SIGSTOP)"
                         : state == State::webProcessStopped ? "the web process stopped (SIGSTOP)"
                                                             : "window.print() pending";
        SCOPED_TRACE (name);

        if (server == nullptr || state == State::printing)
        {
            server = nullptr;
            ASSERT_NO_FATAL_FAILURE (serve (state == State::printing ? "print" : "life"));
        }

        ASSERT_NO_FATAL_FAILURE (openEditorShowingThePage());
        const auto helper = helperPid();

        if (state == State::helperStopped)
            ASSERT_EQ (::kill (helper, SIGSTOP), 0);
        else if (state == State::webProcessStopped)
            ASSERT_EQ (::kill (settledWebProcessPid(), SIGSTOP), 0);
        else if (state == State::printing)
            ASSERT_TRUE (server->waitForReport ("printing", 30000, true).isObject());

        runMessageLoop (500);

        // The close itself, then every message it leaves for the loop.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        editor = nullptr;
        const auto closeMs = juce::Time::getMillisecondCounterHiRes() - start;
        double longestDispatchMs = 0.0;
        const auto end = juce::Time::getMillisecondCounterHiRes() + 1000.0;

        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            const auto before = juce::Time::getMillisecondCounterHiRes();

            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
            else
                longestDispatchMs = std::max (longestDispatchMs, juce::Time::getMillisecondCounterHiRes() - before);
        }

        std::cout << "editor close with " << name << ": " << juce::String (closeMs, 1) << " ms; longest message after it "
                  << juce::String (longestDispatchMs, 1) << " ms" << std::endl;
        RecordProperty (juce::String (name).retainCharacters ("abcdefghijklmnopqrstuvwxyz").toStdString() + "CloseMs",
                        juce::String (closeMs, 1).toStdString());

        // A hang guard, far above what a close takes; the helper alone had 2 s to quit before.
        EXPECT_LT (closeMs, 500.0);
        EXPECT_LT (longestDispatchMs, 500.0);

        // The helper ends by itself once its last view has gone: at once, or as soon as it
        // runs again; whatever of it was stopped is ended with it.
        if (state == State::helperStopped)
            ::kill (helper, SIGCONT);

        EXPECT_TRUE (test::waitUntil ([this] { return test::countTaggedProcesses (tag) == 0; }, 20000, true));
        EXPECT_TRUE (test::waitUntil ([] { return test::countZombieChildren ("vexlo-webview") == 0; }, 5000, true));
    }
}

TEST_F (HelperLife, APageFloodingThePlugInNeitherHoldsUpTheMessageThreadNorGrowsMemory)
{
    ASSERT_NO_FATAL_FAILURE (serve ("flood"));
    openEditor();
    ASSERT_TRUE (server->waitForReport ("flooding", 60000, true).isObject()) << "the page did not start";

    // Every message the loop dispatches is timed, for as long as the page floods and until the
    // call it makes after the flood is answered.
    const auto residentBefore = residentBytes();
    auto residentMost = residentBefore;
    double longestDispatchMs = 0.0;
    const auto reportFile = home.getFolder().getChildFile ("server-flood/reports/after.json");
    const auto end = juce::Time::getMillisecondCounterHiRes() + 240000.0;

    while (! reportFile.existsAsFile() && juce::Time::getMillisecondCounterHiRes() < end)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
        else
            longestDispatchMs = std::max (longestDispatchMs, juce::Time::getMillisecondCounterHiRes() - start);

        residentMost = std::max (residentMost, residentBytes());
    }

    const auto after = server->waitForReport ("after", 1000);
    ASSERT_TRUE (after.isObject()) << "the call after the flood was never answered";

    const auto growthMb = (double) (residentMost - residentBefore) / (1024.0 * 1024.0);
    std::cout << "page flood: " << (int) after["posted"] << " messages posted in 30 s; longest message-thread dispatch "
              << juce::String (longestDispatchMs, 1) << " ms; resident memory grew by at most " << juce::String (growthMb, 1)
              << " MB; the call after the flood was answered in " << juce::roundToInt ((double) after["answerMs"]) << " ms" << std::endl;
    RecordProperty ("longestDispatchMs", juce::String (longestDispatchMs, 1).toStdString());
    RecordProperty ("residentGrowthMb", juce::String (growthMb, 1).toStdString());

    // Bounds generous enough for a loaded machine and a debug build. AddressSanitizer holds
    // freed memory back (256 MB by default) and slows every allocation, so there only the call
    // after the flood is checked.
#if ! defined (__SANITIZE_ADDRESS__)
    EXPECT_LT (longestDispatchMs, 1000.0);
    EXPECT_LT (growthMb, 256.0);
#endif
}

} // namespace
