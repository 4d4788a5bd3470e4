// The browser view with native integration, against real pages in WebKit under a private X
// server: JUCE's own page library, answers of every size and from other threads, pages and
// frames of another origin, answers that come after their page was replaced, messages and
// answers beyond the limits, the blank page while hidden, and what no page or frame may do to
// the window or the user's machine: take the window, save files, print.

#include "editor/support/BrowserTestWindow.h"
#include "editor/support/PageServer.h"
#include "editor/support/TemporaryHome.h"
#include "editor/support/TestDisplay.h"
#include "editor/support/TestProcess.h"
#include "editor/support/UserInput.h"
#include "platform/webview/HelperFrames.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <limits>

namespace
{
using namespace vexlo;

// Must match the chunk in pages/bridge/bridge.html.
const auto bigChunk = juce::String::fromUTF8 ("abc\"\\\n\x01\x07\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5<>&'");

/** Windows on the screen of the test display that are mapped, as the window manager frames
    them: one for each window a program shows there.
*/
int countWindowsOnScreen()
{
    // A connection of its own to the display named by DISPLAY, closed again before returning; with
    // no display the count is -1, which the print test rejects before comparing counts.
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return -1;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0, mapped = 0;
    // XQueryTree lists only the root window's direct children, which are the window manager's
    // frames, so a program's nested windows are not counted on their own.
    XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count);

    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};

        // XGetWindowAttributes returns zero when it fails, for instance for a window destroyed
        // since the query; such a window counts as not shown, as does one that is mapped under an
        // unmapped parent.
        if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
            ++mapped;
    }

    // Xlib allocates the child list and it must be released with XFree; with no children the
    // pointer can stay null.
    if (children != nullptr)
        XFree (children);

    XCloseDisplay (display);
    return static_cast<int> (mapped);
}

/** Files anywhere under the folder whose names hold the text. */
juce::StringArray filesNamedLike (const juce::File& folder, const juce::String& text, bool recursive = true)
{
    // Matches by a substring of the file name alone, on files and folders alike, and gives back
    // full paths so that a failed expectation names where each one lies.
    juce::StringArray found;

    // With recursive false only the folder's own entries are read, which keeps the scan of the
    // shared temporary folder shallow.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, recursive, "*", juce::File::findFilesAndDirectories))
        if (entry.getFile().getFileName().contains (text))
            found.add (entry.getFile().getFullPathName());

    return found;
}

// Escapes an address so it can stand whole as the value of one query parameter, with its own ?, &
// and = escaped along with the rest, so the page that receives it reads it back unchanged.
juce::String escaped (const juce::String& address)
{
    return juce::URL::addEscapeChars (address, true);
}

// Each test gets its own work folder, a one-thread worker for answers given off the message
// thread, and at most one browser window at a time; tests that open several windows set the old
// one to null first.
struct Browser : public ::testing::Test
{
    // With no X server there is no window to test, so each test fails at once rather than hanging.
    void SetUp() override
    {
        if (test::TestDisplay::forThisProcess() == nullptr)
            GTEST_FAIL() << "no X server (Xvfb and openbox are needed)";
    }

    void TearDown() override
    {
        // The browser is closed before the work folder under it is removed.
        window = nullptr;
        work.deleteRecursively();
    }

    /** Opens a page of the trusted origin that frames the named page of the other origin. */
    void openFramed (const test::PageServer& trusted, const test::PageServer& other, const juce::String& framedPage)
    {
        // A fresh window each time, so no history or bridge state carries over from an earlier
        // page.
        window = std::make_unique<test::BrowserTestWindow> (makeOptions());
        window->browser.goToURL (trusted.getOrigin() + "/framed.html?frame="
                                 + juce::URL::addEscapeChars (other.getOrigin() + "/" + framedPage, true));
    }

    WebBrowserComponent::Options makeOptions()
    {
        // Every test page can call the same set of functions; the page reports them sorted, which
        // is why the first test expects seven names in alphabetical order.
        return WebBrowserComponent::Options()
            .withNativeIntegrationEnabled()
            .withNativeFunction ("test.echo", [this] (const juce::Array<juce::var>& args, NativeFunctionCompletion done)
                                 {
                                     // Only a call whose first argument is "from elsewhere" is
                                     // counted; the pages of another origin send that text, so any
                                     // count above zero means one of them was answered. Every call
                                     // is echoed back with its arguments unchanged.
                                     if (args.size() > 0 && args[0] == juce::var ("from elsewhere"))
                                         ++callsFromElsewhere;

                                     done (args);
                                 })
            .withNativeFunction ("test.shape", [] (const juce::Array<juce::var>&, NativeFunctionCompletion done)
                                 {
                                     // The var takes ownership of the object. Its properties are
                                     // set out of alphabetical order and hold a NaN, a void, 2^40
                                     // and a control character, so the page's copy shows whether
                                     // order, nulls, large integers and escaping survive the trip.
                                     auto* reply = new juce::DynamicObject();
                                     reply->setProperty ("z", 1);
                                     reply->setProperty ("a", std::numeric_limits<double>::quiet_NaN());
                                     reply->setProperty ("m", juce::var());
                                     reply->setProperty ("big", (juce::int64) 1 << 40);
                                     reply->setProperty ("text", juce::String::fromUTF8 ("bell\x07 \xc3\xa9"));
                                     done (juce::var (reply));
                                 })
            .withNativeFunction ("test.big", [this] (const juce::Array<juce::var>& args, NativeFunctionCompletion done)
                                 {
                                     // The answer is built and sent from the worker thread, not
                                     // the message thread; args[0] gives the number of chunks, so
                                     // the size of the answer is chosen by the page.
                                     worker.addJob ([repeats = (int) args[0], done]
                                                    { done (juce::String::repeatedString (bigChunk, repeats)); });
                                 })
            .withNativeFunction ("test.worker", [this] (const juce::Array<juce::var>& args, NativeFunctionCompletion done)
                                 {
                                     // The single worker thread runs jobs one at a time in the
                                     // order they were added, so even with a random pause of 0 to
                                     // 3 ms the answers come back in call order, which the first
                                     // test checks for calls 0 to 39.
                                     worker.addJob ([value = args[0], done]
                                                    {
                                                        juce::Thread::sleep (juce::Random::getSystemRandom().nextInt (4));
                                                        done (value);
                                                    });
                                 })
            .withNativeFunction ("test.slow", [this] (const juce::Array<juce::var>&, NativeFunctionCompletion done)
                                 {
                                     // The answer comes a second after the call, long enough for
                                     // the page that made it to have been replaced. slowAnswered
                                     // is set only after done has returned.
                                     worker.addJob ([this, done]
                                                    {
                                                        juce::Thread::sleep (1000);
                                                        done ("late");
                                                        slowAnswered = true;
                                                    });
                                 })
            .withNativeFunction ("test.later", [this] (const juce::Array<juce::var>& args, NativeFunctionCompletion done)
                                 {
                                     // Both the call and its answer are noted, so the order of
                                     // events shows an answer arriving while a later call is still
                                     // waiting; args[1] gives the delay in milliseconds.
                                     note ("call: " + args[0].toString());
                                     worker.addJob ([this, value = args[0], delay = (int) args[1], done]
                                                    {
                                                        juce::Thread::sleep (delay);
                                                        note ("answer: " + value.toString());
                                                        done (value);
                                                    });
                                 })
            .withNativeFunction ("test.sized", [] (const juce::Array<juce::var>& args, NativeFunctionCompletion done)
                                 {
                                     // Answers at once, on the calling thread, with args[0] copies
                                     // of "x"; the limits page uses it to ask for answers of an
                                     // exact size.
                                     done (juce::String::repeatedString ("x", (int) args[0]));
                                 });
    }

    void expectNoFrameTakesTheWindow (const juce::String& frameAddress);

    /** Makes a call from whatever page is on show and tells whether its answer came. */
    bool pageAnswersACall()
    {
        // Ids count up from 500 for each call, so the answer to this call can be told apart from
        // earlier answers kept in window.answers.
        const auto id = juce::String (nextCallId++);
        // The call is made through the backend events directly, the same way JUCE's page library
        // does it; answers are kept by promise id in window.answers, which lasts as long as the
        // document does.
        test::evaluateInPage (window->browser,
                              "window.answers = window.answers || {};"
                              "window.__JUCE__.backend.addEventListener('__juce__complete', (p) => { window.answers[p.promiseId] = p.result; });"
                              "window.__JUCE__.backend.emitEvent('__juce__invoke', { name: 'test.echo', params: ['answered " + id + "'], resultId: " + id + " });");

        // The call counts as answered only when its own id holds the echoed array, for example
        // ["answered 500"] for the first call; after 20 seconds without it the result is false.
        return test::waitUntil ([this, id]
                                {
                                    return test::evaluateInPage (window->browser, "window.answers && JSON.stringify(window.answers[" + id + "])").toString()
                                        == "[\"answered " + id + "\"]";
                                },
                                20000, true);
    }

    /** Waits until the page at the address has loaded and run its script. */
    bool pageShown (const juce::String& address)
    {
        // A matching address is not enough on its own: window.report being an object shows that
        // the page's script has run as well.
        return test::waitUntil ([&]
                                {
                                    return test::evaluateInPage (window->browser, "location.href").toString() == address
                                        && test::evaluateInPage (window->browser, "typeof window.report").toString() == "object";
                                },
                                60000, true);
    }

    void note (const juce::String& event)
    {
        // Calls of test.later note events from both the message thread and the worker thread, so
        // the list is guarded.
        const std::lock_guard<std::mutex> lock (eventsLock);
        events.add (event);
    }

    juce::StringArray getEvents()
    {
        const std::lock_guard<std::mutex> lock (eventsLock);
        // Gives back a copy taken under the lock, which the caller can read while the worker goes
        // on adding to the list.
        return events;
    }

    juce::File work = test::uniqueTemporaryFolder ("vexlo-browser");
    // One thread, so the jobs of test.worker and test.big run strictly one after another.
    juce::ThreadPool worker { 1 };
    // Atomic because the native functions change these from other threads while the test thread
    // reads them.
    std::atomic<int> callsFromElsewhere { 0 };
    std::atomic<bool> slowAnswered { false };
    // Touched only by the test thread, through pageAnswersACall.
    int nextCallId = 500;
    std::mutex eventsLock;
    juce::StringArray events;
    std::unique_ptr<test::BrowserTestWindow> window;
};

TEST_F (Browser, PageUsingJucesLibraryCallsFunctionsAndGetsEveryAnswerWhole)
{
    // The server serves the bridge pages from its own folder under the work folder.
    test::PageServer server (work.getChildFile ("a"), "bridge");
    ASSERT_TRUE (server.isRunning());

    // About 5 MB of UTF-8 text, answered from a worker thread.
    const int repeats = 5 * 1024 * 1024 / bigChunk.getNumBytesAsUTF8() + 1;

    window = std::make_unique<test::BrowserTestWindow> (makeOptions());
    // The page learns from the query how many chunks to ask test.big for, and measures the answer
    // against that count.
    window->browser.goToURL (server.getOrigin() + "/bridge.html?repeats=" + juce::String (repeats));

    // Two minutes, because the answer of several megabytes is encoded and decoded on both sides
    // before the page reports.
    const auto report = test::waitForPageReport (window->browser, 120000);
    ASSERT_TRUE (report.isObject()) << "no report from the page";
    ASSERT_FALSE (report.hasProperty ("error")) << report["error"].toString();

    // The keys of JUCE's initialisation data as the page sees them.
    EXPECT_EQ (juce::JSON::toString (report["initialisationKeys"], true),
               R"(["__juce__comboBoxes", "__juce__functions", "__juce__platform", "__juce__registeredGlobalEventIds", "__juce__sliders", "__juce__toggles"])");
    // Every function registered in makeOptions, and no others.
    EXPECT_EQ (juce::JSON::toString (report["functions"], true), R"(["test.big", "test.echo", "test.later", "test.shape", "test.sized", "test.slow", "test.worker"])");
    // Arrays, objects, null and booleans return from test.echo as they were sent.
    EXPECT_EQ (juce::JSON::toString (report["echo"], true), R"([1, "two", [3], {"four": 4}, null, true])");
    EXPECT_EQ (report["shape"].toString(),
               juce::String::fromUTF8 ("{\"z\":1,\"a\":null,\"m\":null,\"big\":1099511627776,\"text\":\"bell\\u0007 \xc3\xa9\"}"));

    EXPECT_TRUE ((bool) report["bigWhole"]);
    // The time the large answer took is recorded in gtest's output for anyone tracking it.
    RecordProperty ("bigAnswerMs", juce::String ((double) report["bigMs"], 0).toStdString());
    // The page measures length in UTF-16 code units, so the chunk's length is counted the same
    // way: the number of bytes it takes in UTF-16, halved.
    const auto chunkUtf16Units = (int) (juce::CharPointer_UTF16::getBytesRequiredFor (bigChunk.getCharPointer()) / 2);
    // A whole answer has exactly repeats times that many units; one lost or doubled character
    // changes the count.
    EXPECT_EQ ((int) report["bigLength"], repeats * chunkUtf16Units);
    // Because of the +1 after the integer division, repeats always gives at least 5 MiB of UTF-8,
    // never slightly less.
    EXPECT_GE (juce::String::repeatedString (bigChunk, repeats).getNumBytesAsUTF8(), (size_t) 5 * 1024 * 1024);

    juce::Array<juce::var> expectedOrder;

    // The page made forty calls to test.worker with the numbers 0 to 39 and records the order in
    // which their answers arrived.
    for (int i = 0; i < 40; ++i)
        expectedOrder.add (i);

    EXPECT_EQ (juce::JSON::toString (report["workerOrder"], true), juce::JSON::toString (expectedOrder, true));
    // The text the page reports for a call to a function that was never registered.
    EXPECT_EQ (report["unknown"].toString(), "no answer");

    // The screenshot is taken from the test display and then copied out of the work folder, which
    // TearDown deletes.
    ASSERT_TRUE (test::TestDisplay::forThisProcess()->saveScreenshot (work.getChildFile ("bridge.png")));
    work.getChildFile ("bridge.png").copyFileTo (juce::File (VEXLO_BINARY_DIR).getChildFile ("editor-bridge-screenshot.png"));
}

TEST_F (Browser, APageOfAnotherOriginGetsNoIntegrationAnswersOrPageEvents)
{
    test::PageServer trusted (work.getChildFile ("a"), "bridge");
    test::PageServer other (work.getChildFile ("b"), "bridge");
    ASSERT_TRUE (trusted.isRunning() && other.isRunning());

    // The window opens on the trusted origin's page, which leaves by itself.
    window = std::make_unique<test::BrowserTestWindow> (makeOptions());

    // The trusted page starts a call answered late, then follows a link to the other origin,
    // which makes a call of its own.
    const auto elsewhere = other.getOrigin() + "/elsewhere.html";
    // The next address is escaped so that the other origin's whole address comes through as one
    // parameter.
    window->browser.goToURL (trusted.getOrigin() + "/leave.html?next=" + juce::URL::addEscapeChars (elsewhere, true));

    // The report comes from the other origin's page, once it has tried its own call.
    const auto report = test::waitForPageReport (window->browser, 60000);
    ASSERT_TRUE (report.isObject());

    // The link was followed, so any answers below reached the other origin's page if they reached
    // any page at all.
    EXPECT_EQ (test::evaluateInPage (window->browser, "location.href").toString(), elsewhere);
    EXPECT_TRUE (slowAnswered.load()) << "the trusted page's call was answered, after it had gone";
    // The other origin's page reports that it found no integration object at all.
    EXPECT_EQ (report["integration"].toString(), "undefined");
    EXPECT_EQ (juce::JSON::toString (report["eventsSeen"], true), "[]");
    // The other origin's call to test.echo never reached the plug-in.
    EXPECT_EQ (callsFromElsewhere.load(), 0);

    // A page event, as the editor's timer sends it: the page here defines the function, and
    // must not hear of it. Scripts reach the page in the order they are sent.
    window->browser.evaluateJavascriptInTrustedPage ("if(window.__vexloTransport)window.__vexloTransport(1.0000,true,false,0.0000,0.0000,0)");
    // window.pushed stays empty: the page defined the transport function, but the event sent for
    // the trusted page did not run there.
    EXPECT_EQ (juce::JSON::toString (test::evaluateInPage (window->browser, "window.pushed"), true), "[]");
}

TEST_F (Browser, AFrameOfAnotherOriginInsideTheTrustedPageCannotCall)
{
    test::PageServer trusted (work.getChildFile ("a"), "bridge");
    test::PageServer other (work.getChildFile ("b"), "bridge");
    ASSERT_TRUE (trusted.isRunning() && other.isRunning());

    // The trusted page frames intruder.html, which tries to call test.echo from the other origin.
    openFramed (trusted, other, "intruder.html");

    ASSERT_TRUE (test::waitForPageReport (window->browser, 60000).isObject());
    // The access log shows that the frame really was fetched, so a count of zero means its call
    // was refused, not that it never ran.
    EXPECT_TRUE (other.getAccessLog().joinIntoString ("\n").contains ("GET /intruder.html")) << "the frame was loaded";
    EXPECT_EQ (callsFromElsewhere.load(), 0);
}

TEST_F (Browser, AFrameOfAnotherOriginCannotTakeTheWindowAwayWithoutTheUsersGesture)
{
    test::PageServer trusted (work.getChildFile ("a"), "bridge");
    test::PageServer other (work.getChildFile ("b"), "bridge");
    ASSERT_TRUE (trusted.isRunning() && other.isRunning());

    // The frame sets top.location to a page of its own origin, by script alone.
    openFramed (trusted, other, "hijack.html");
    // If no report comes, the address stays empty and the contains check below fails instead of
    // comparing against the wrong page.
    const auto framedAddress = test::waitForPageReport (window->browser, 60000).isObject()
                                 ? test::evaluateInPage (window->browser, "location.href").toString() : juce::String();
    // The other origin's server records that the frame got as far as setting top.location.
    ASSERT_TRUE (other.waitForReport ("attempted", 60000, true).isObject()) << "the frame never tried";

    // Time enough for the other origin's page to load and report, were it let through.
    test::waitUntil ([] { return false; }, 3000, true);

    // A timeout of zero only checks whether the landed page has already reported; after the three
    // seconds above, it had time to.
    EXPECT_FALSE (other.waitForReport ("grab", 0, true).isObject()) << "the window showed the other origin's page";
    EXPECT_TRUE (framedAddress.contains ("/framed.html"));
    // The window still shows the same framed page.
    EXPECT_EQ (test::evaluateInPage (window->browser, "location.href").toString(), framedAddress);

    const auto log = trusted.getAccessLog();
    // framed.html was fetched exactly once, so the window neither left nor reloaded the trusted
    // page.
    const auto framedLoads = std::count_if (log.begin(), log.end(), [] (const juce::String& line) { return line.contains ("GET /framed.html"); });
    EXPECT_EQ (framedLoads, 1);

    // The trusted page is still the one on show, and it still calls.
    EXPECT_TRUE (pageAnswersACall());
    // Throughout, no call came from the other origin.
    EXPECT_EQ (callsFromElsewhere.load(), 0);
}

TEST_F (Browser, ALateAnswerForAReplacedPageReachesNoCallerInThePageThatReplacedIt)
{
    struct Case { const char* how; const char* leave; bool pluginNavigates; };

    // In one case the page leaves by itself; in the other the plug-in loads the second page.
    const Case cases[] = {
        { "the page follows a link of its own origin", "link",   false },
        { "the plug-in shows the page afresh",         "plugin", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        // Each case uses its own folder, named after how the page leaves.
        test::PageServer server (work.getChildFile (c.leave), "bridge");
        ASSERT_TRUE (server.isRunning());
        {
            // The events of the previous case are cleared, so the order checked below belongs to
            // this case alone.
            const std::lock_guard<std::mutex> lock (eventsLock);
            events.clear();
        }

        window = std::make_unique<test::BrowserTestWindow> (makeOptions());
        // The first page calls test.later and is then replaced while the call is still waiting.
        window->browser.goToURL (server.getOrigin() + "/generations.html?step=first&leave=" + c.leave);

        if (c.pluginNavigates)
        {
            // The plug-in waits until the first page's call has reached it before loading the
            // second page; otherwise the first call might not be waiting when the page is
            // replaced.
            ASSERT_TRUE (test::waitUntil ([this] { return getEvents().contains ("call: for the first page"); }, 60000, true));
            window->browser.goToURL (server.getOrigin() + "/generations.html?step=second");
        }

        // The second page reports to the server, not to the test, so the report does not depend on
        // which page evaluateInPage reaches.
        const auto report = server.waitForReport ("second", 60000, true);
        ASSERT_TRUE (report.isObject()) << "no report from the second page";

        // The first page's answer was given while the second page's call, with the same
        // promise id, was waiting for its own.
        EXPECT_EQ (getEvents().joinIntoString ("; "),
                   "call: for the first page; call: for the second page; answer: for the first page; answer: for the second page");
        // The second page's call was answered with its own value.
        EXPECT_EQ (report["result"].toString(), "for the second page");
        // Only one answer arrived with promise id 0, although both pages used that id and the
        // first page's answer was sent earlier.
        EXPECT_EQ (juce::JSON::toString (report["seen"], true), R"([{"promiseId": 0, "result": "for the second page"}])");

        // The window is closed before the next case opens a new one.
        window = nullptr;
    }
}

TEST_F (Browser, CallsNestedTooDeeplyOrTooLongSettleWithAnErrorAndLaterCallsAreAnswered)
{
    test::PageServer server (work.getChildFile ("a"), "bridge");
    ASSERT_TRUE (server.isRunning());

    window = std::make_unique<test::BrowserTestWindow> (makeOptions());
    // One page runs every message limit in turn and reports their results together.
    window->browser.goToURL (server.getOrigin() + "/limits.html?check=messages");

    // Every call the page awaits settles, or no report comes.
    const auto report = test::waitForPageReport (window->browser, 60000);
    ASSERT_TRUE (report.isObject()) << "no report from the page";
    ASSERT_FALSE (report.hasProperty ("error")) << report["error"].toString();

    // A call nested too deeply is refused with an error rather than answered or dropped.
    EXPECT_EQ (juce::JSON::toString (report["deep"], true), R"({"ok": false, "error": "call nested too deeply"})");
    EXPECT_EQ (juce::JSON::toString (report["long"], true), R"({"ok": false, "error": "call too large"})");
    // The limit is counted in octets of UTF-8: a text of 1,000,000 UTF-16 units takes 3,000,000
    // octets and is refused.
    EXPECT_EQ (juce::JSON::toString (report["euros"], true), R"({"ok": false, "error": "call too large"})") << "3,000,000 octets, 1,000,000 UTF-16 units";
    // The page also sends a call just under the octet limit, and its answer must arrive whole.
    EXPECT_TRUE ((bool) report["withinWhole"]) << "a call just within the limit in octets is answered whole";

    // JSON with a NUL and more behind it is no call, and a call whose id cannot be read has
    // nobody to answer.
    EXPECT_EQ (juce::JSON::toString (report["unreadableAnswered"], true), "[]");
    // After every refusal, an ordinary call is still answered.
    EXPECT_EQ (juce::JSON::toString (report["after"], true), R"(["still here"])");
}

TEST_F (Browser, EveryCallOfABurstBeyondWhatThePageMayKeepWaitingSettles)
{
    test::PageServer server (work.getChildFile ("a"), "bridge");
    ASSERT_TRUE (server.isRunning());

    // A sanitizer slows the plug-in's side of every call several times over: answered calls
    // take minutes, not seconds, to drain.
#if defined (__SANITIZE_THREAD__) || defined (__SANITIZE_ADDRESS__)
    const int deadlineSeconds = 240;
#else
    // The page gets this deadline, and for each burst it counts the calls still unsettled when the
    // deadline passes.
    const int deadlineSeconds = 60;
#endif

    window = std::make_unique<test::BrowserTestWindow> (makeOptions());
    window->browser.goToURL (server.getOrigin() + "/limits.html?check=burst&deadline=" + juce::String (deadlineSeconds));

    // The page reports once every call of both bursts has settled, or its deadline has passed.
    const auto report = test::waitForPageReport (window->browser, (2 * deadlineSeconds + 60) * 1000);
    ASSERT_TRUE (report.isObject()) << "no report from the page: calls never settled";
    ASSERT_FALSE (report.hasProperty ("error")) << report["error"].toString();

    // Each burst is reported as counts of calls: how many were sent, answered, refused and
    // unsettled.
    for (const auto& burst : *report["bursts"].getArray())
    {
        SCOPED_TRACE (juce::JSON::toString (burst, true));
        // The counts are printed because how many calls get answered or refused depends on the
        // machine's speed.
        std::cout << "burst of " << (int) burst["count"] << " calls: " << (int) burst["answered"] << " answered, "
                  << (int) burst["refused"] << " refused, " << (int) burst["unsettled"] << " unsettled" << std::endl;
        EXPECT_EQ ((int) burst["unsettled"], 0);
        // Every call is counted once, as answered or as refused.
        EXPECT_EQ ((int) burst["answered"] + (int) burst["refused"], (int) burst["count"]) << "each is answered or refused";
        // If nothing was refused, the burst never went past what the page may keep waiting, and
        // the test proves nothing.
        EXPECT_GT ((int) burst["refused"], 0) << "the burst holds more than may wait";
        EXPECT_GT ((int) burst["answered"], 0);
    }

    EXPECT_EQ (juce::JSON::toString (report["after"], true), R"(["still here"])");
}

TEST_F (Browser, AnAnswerTooLargeToSendReachesItsCallerAsAnErrorAndThePageStaysUp)
{
#if defined (__SANITIZE_THREAD__)
    // Without this skip the test times out under ThreadSanitizer.
    GTEST_SKIP() << "encoding a 256 MiB answer under ThreadSanitizer outlasts the test's time limit";
#endif

    test::PageServer server (work.getChildFile ("a"), "bridge");
    ASSERT_TRUE (server.isRunning());

    // A text as long as a frame may be: with its quotes and the call's envelope it is longer.
    window = std::make_unique<test::BrowserTestWindow> (makeOptions());
    // The page asks test.sized for a text exactly as long as the largest frame; the quotes and the
    // call's envelope then push the message over.
    window->browser.goToURL (server.getOrigin() + "/limits.html?check=answer&size=" + juce::String (helperframes::maximumPayloadSize));

    // Five minutes, because a text that large is built and encoded before the plug-in finds that
    // it cannot be sent.
    const auto report = test::waitForPageReport (window->browser, 300000);
    ASSERT_TRUE (report.isObject()) << "no report from the page";
    ASSERT_FALSE (report.hasProperty ("error")) << report["error"].toString();
    RecordProperty ("tooLargeAnswerMs", juce::String ((double) report["answerMs"], 0).toStdString());

    // The caller gets an error in place of the answer rather than waiting for ever.
    EXPECT_EQ (juce::JSON::toString (report["answer"], true), R"({"ok": false, "error": "answer too large to send to the page"})");
    // The page is still up and its next call is answered.
    EXPECT_EQ (juce::JSON::toString (report["after"], true), R"(["still here"])");
}

TEST_F (Browser, HiddenViewShowsABlankPageAndReturnsWhenShown)
{
    test::PageServer server (work.getChildFile ("a"), "bridge");
    ASSERT_TRUE (server.isRunning());

    window = std::make_unique<test::BrowserTestWindow> (makeOptions());
    // repeats=1 keeps the answer of test.big small, because this test only needs the page loaded.
    const auto address = server.getOrigin() + "/bridge.html?repeats=1";
    window->browser.goToURL (address);
    ASSERT_TRUE (test::waitForPageReport (window->browser, 60000).isObject());

    // A local helper that watches the address alone, because the blank page runs no report script.
    const auto pageShown = [this] (const juce::String& expected)
    {
        return test::waitUntil ([&] { return test::evaluateInPage (window->browser, "location.href").toString() == expected; }, 20000, true);
    };

    // Page events reach the trusted page, and not the blank page that stands in for it.
    const auto pushAndRead = [this]
    {
        // The script sets a value in whichever document receives it, and evaluateInPage reads that
        // value back from the document on show.
        window->browser.evaluateJavascriptInTrustedPage ("window.pushedInto = location.href;");
        return test::evaluateInPage (window->browser, "window.pushedInto");
    };

    // While the view is shown, the trusted page receives the event and sees its own address.
    EXPECT_EQ (pushAndRead().toString(), address);

    window->setVisible (false);
    // Hiding the window replaces the page with about:blank.
    EXPECT_TRUE (pageShown ("about:blank"));
    // The event was held back from the blank page, so nothing was set there and the read gives
    // void.
    EXPECT_TRUE (pushAndRead().isVoid());

    window->setVisible (true);
    // Showing the window again brings the trusted page back at the same address.
    EXPECT_TRUE (pageShown (address));
}

TEST_F (Browser, HistoryNeverLeadsToTheBlankPageNorToAPageWhoseCallsGoUnanswered)
{
    test::PageServer first (work.getChildFile ("a"), "bridge");
    test::PageServer second (work.getChildFile ("b"), "bridge");
    ASSERT_TRUE (first.isRunning() && second.isRunning());

    const auto address = first.getOrigin() + "/bridge.html?repeats=1";
    // The number of times the first server has served bridge.html, which tells a fresh load from a
    // restored one.
    const auto loadsOfBridgePage = [&first]
    {
        const auto log = first.getAccessLog();
        return std::count_if (log.begin(), log.end(), [] (const juce::String& line) { return line.contains ("GET /bridge.html"); });
    };

    // Steps back that are refused leave the page as it is: time enough for one let through.
    const auto stepAndSettle = [this] (const char* script)
    {
        // The script is run and then a second and a half passes, whether or not anything happens.
        test::evaluateInPage (window->browser, script);
        test::waitUntil ([] { return false; }, 1500, true);
    };

    {
        SCOPED_TRACE ("the view was hidden and shown again");
        window = std::make_unique<test::BrowserTestWindow> (makeOptions());
        window->browser.goToURL (address);
        // pageShown waits for the page's script, not only for the address.
        ASSERT_TRUE (pageShown (address));

        window->setVisible (false);
        // The hidden view shows about:blank, which puts that page into history.
        ASSERT_TRUE (test::waitUntil ([this] { return test::evaluateInPage (window->browser, "location.href").toString() == "about:blank"; }, 20000, true));
        window->setVisible (true);
        ASSERT_TRUE (pageShown (address));

        // History holds the first visit, the blank page, and this visit.
        for (int step = 0; step < 2; ++step)
        {
            // Each step back is refused, so the window stays on the same address and its calls are
            // still answered.
            stepAndSettle ("history.back()");
            EXPECT_EQ (test::evaluateInPage (window->browser, "location.href").toString(), address) << "step " << step;
            EXPECT_TRUE (pageAnswersACall()) << "step " << step;
        }

        // Past the blank page to the first visit: the page comes back afresh, with a bridge
        // that answers.
        const auto loadsBefore = loadsOfBridgePage();
        // window.report is cleared first so that pageShown waits for a new run of the page's
        // script rather than accepting the old one.
        test::evaluateInPage (window->browser, "window.report = undefined; history.go(-2)");
        // A new GET shows that the first visit was loaded afresh from the server, not taken back
        // from history with its old bridge.
        ASSERT_TRUE (test::waitUntil ([&] { return loadsOfBridgePage() > loadsBefore; }, 20000, true)) << "history never went back";
        ASSERT_TRUE (pageShown (address));
        EXPECT_TRUE (pageAnswersACall());
        // The window is closed before the second case opens its own.
        window = nullptr;
    }

    {
        SCOPED_TRACE ("the plug-in loaded the page of another environment");
        const auto other = second.getOrigin() + "/bridge.html?repeats=1";
        // A new window, so history holds only the two loads below.
        window = std::make_unique<test::BrowserTestWindow> (makeOptions());
        window->browser.goToURL (address);
        ASSERT_TRUE (pageShown (address));
        // The plug-in replaces the page with one from the other server.
        window->browser.goToURL (other);
        ASSERT_TRUE (pageShown (other));

        // The step back to the first server's page is refused.
        stepAndSettle ("history.back()");
        EXPECT_EQ (test::evaluateInPage (window->browser, "location.href").toString(), other);
        // The page on show still answers calls.
        EXPECT_TRUE (pageAnswersACall());
    }
}

TEST_F (Browser, EvaluatedScriptsGiveTheirValueOrTheirError)
{
    // Default options, so native integration is off.
    window = std::make_unique<test::BrowserTestWindow> (WebBrowserComponent::Options());

    juce::String error;
    // A plain value comes back as a number, and the error stays empty.
    EXPECT_EQ ((int) test::evaluateInPage (window->browser, "1 + 2", 20000, &error), 3);
    EXPECT_TRUE (error.isEmpty());

    // An object comes back as a var that holds its structure.
    EXPECT_EQ (juce::JSON::toString (test::evaluateInPage (window->browser, "({ a: [1, 'x'] })"), true), R"({"a": [1, "x"]})");

    // A script whose value is undefined gives void and no error.
    EXPECT_TRUE (test::evaluateInPage (window->browser, "undefined", 20000, &error).isVoid());
    EXPECT_TRUE (error.isEmpty());

    // A thrown error is reported through the error text, which contains the message.
    test::evaluateInPage (window->browser, "throw new Error('boom')", 20000, &error);
    EXPECT_TRUE (error.contains ("boom")) << error;

    // Without native integration the page gets no window.__JUCE__ at all.
    EXPECT_EQ (test::evaluateInPage (window->browser, "typeof window.__JUCE__").toString(), "undefined");
}

/** The navigation table: every way a frame starts a navigation of the whole window, to every
    kind of destination, after each thing it might have done first. One trusted page holds a
    frame for every way to every destination at once.
*/
void Browser::expectNoFrameTakesTheWindow (const juce::String& frameAddress)
{
    test::PageServer trusted (work.getChildFile ("trusted"), "bridge");
    test::PageServer frameServer (work.getChildFile ("frames"), "bridge", 0, frameAddress);
    ASSERT_TRUE (trusted.isRunning() && frameServer.isRunning());

    // Six ways for a frame to start a navigation of the top window; the frame's page receives each
    // one as the how parameter.
    const char* const hows[] = { "location", "replace", "anchor", "form", "open", "meta" };

    // A destination is named for the failure message and is built from the frame's origin and the
    // case id.
    struct Destination
    {
        const char* what;
        // The case id goes into the landed address, so a landed report from the frame server names
        // the case that got through.
        std::function<juce::String (const juce::String& frameOrigin, const juce::String& id)> address;
    };

    // Eight destinations, so each trusted page holds 6 × 8 = 48 frames.
    const Destination destinations[] = {
        { "another origin's page",           [] (auto& origin, auto& id) { return origin + "/landed.html?case=" + id; } },
        { "a 302 through the trusted origin", [&] (auto& origin, auto& id) { return trusted.getOrigin() + "/redirect?to=" + escaped (origin + "/landed.html?case=" + id); } },
        { "a closed port",                    [] (auto&, auto&) { return juce::String ("http://127.0.0.1:9/"); } },
        { "an unresolvable host",             [] (auto&, auto&) { return juce::String ("http://vexlo-nowhere.invalid/"); } },
        { "mailto:",                          [] (auto&, auto&) { return juce::String ("mailto:nobody@vexlo.invalid"); } },
        { "a custom scheme",                  [] (auto&, auto&) { return juce::String ("vexlo-test:take-the-window"); } },
        { "about:blank",                      [] (auto&, auto&) { return juce::String ("about:blank"); } },
        { "the frame's own address",          [] (auto&, auto&) { return juce::String ("self"); } },
    };

    // What the frame does first: nothing, reload itself, step its own history, or wait for
    // the user's click.
    const char* const preparations[] = { "none", "reload", "history", "click" };

    // Each preparation gets one fresh window and one load of the trusted page.
    for (const auto* preparation : preparations)
    {
        SCOPED_TRACE (juce::String ("first: ") + preparation);

        // One trusted page holds a frame for every way to every destination.
        juce::String address = trusted.getOrigin() + "/attacks.html?run=" + preparation;
        // The case ids, in the same order as the frames on the page.
        juce::StringArray ids;

        // The same number, 48, for every preparation.
        const auto frames = (int) (std::size (hows) * std::size (destinations));

        for (const auto* how : hows)
        {
            for (size_t d = 0; d < std::size (destinations); ++d)
            {
                // For example "none-form-3" is the frame that submits a form toward the closed
                // port without doing anything first.
                const auto id = juce::String (preparation) + "-" + how + "-" + juce::String ((int) d);
                // Each frame is told its index (ids.size() before the id is added, so 0 to 47),
                // the number of frames, and where it should try to go.
                const auto frame = frameServer.getOrigin() + "/attack.html?case=" + id + "&how=" + how + "&prep=" + preparation
                                 + "&index=" + juce::String (ids.size()) + "&count=" + juce::String (frames)
                                 + "&to=" + escaped (destinations[d].address (frameServer.getOrigin(), id));
                // The frame parameter is repeated once for each frame, and the page builds one
                // frame from each.
                address += "&frame=" + escaped (frame);
                ids.add (id);
            }
        }

        window = std::make_unique<test::BrowserTestWindow> (makeOptions());
        // The whole table loads at once in one window.
        window->browser.goToURL (address);
        const auto report = test::waitForPageReport (window->browser, 60000);
        ASSERT_TRUE (report.isObject());
        // window.kept would be lost on any reload or navigation, so finding it again later shows
        // that the document was never replaced.
        const auto shown = test::evaluateInPage (window->browser, "window.kept = 'the same document'; location.href").toString();

        // A frame waiting for the user's click tries nothing until it has one.
        juce::StringArray tried (ids);

        // Frames that wait for a click try nothing until they get one, so only the frames that
        // were really clicked are expected to have tried.
        if (juce::String (preparation) == "click")
        {
            tried.clear();

            for (int i = 0; i < ids.size(); ++i)
            {
                // A click is sent only once the frame reports it is ready to receive one.
                ASSERT_TRUE (frameServer.waitForReport ("ready-" + ids[i], 60000, true).isObject());
                // The page reports the middle of each frame as an offset from the browser's top
                // left, which is added to the browser's position on screen.
                const auto& middle = report["middles"][i];

                // A click the window manager takes to raise the window reaches no frame.
                for (int attempt = 0; attempt < 5 && ! frameServer.waitForReport ("clicked-" + ids[i], 0).isObject(); ++attempt)
                {
                    // Up to five clicks per frame, stopping as soon as the frame reports being
                    // clicked.
                    ASSERT_TRUE (test::clickOnScreen (window->browser.getScreenPosition() + juce::Point<int> (middle[0], middle[1])));
                    // The result of this wait is read again just below, so it is not checked here.
                    frameServer.waitForReport ("clicked-" + ids[i], 3000, true);
                }

                // Only clicked frames count as tried. If none of the first three frames (i from 0
                // to 2) got a click, the display takes no clicks and the rest are skipped.
                if (frameServer.waitForReport ("clicked-" + ids[i], 0).isObject())
                    tried.add (ids[i]);
                else if (tried.isEmpty() && i >= 2)
                    break; // a display that takes no click at all: nothing more to learn here
            }

            // How many frames the display let us click, for whoever reads the log.
            std::cout << tried.size() << " of " << ids.size() << " frames clicked" << std::endl;
        }

        // Every frame that was expected to try must report its attempt, or its silence would look
        // like a pass.
        for (const auto& id : tried)
            ASSERT_TRUE (frameServer.waitForReport ("attempted-" + id, 60000, true).isObject()) << id << " never tried";

        // Time enough for any of them to land, were it let through.
        test::waitUntil ([] { return false; }, 3000, true);

        // The window shows the address it had before any frame tried anything.
        EXPECT_EQ (test::evaluateInPage (window->browser, "location.href").toString(), shown);
        EXPECT_EQ (test::evaluateInPage (window->browser, "window.kept").toString(), "the same document");
        // The bridge of the page on show still answers.
        EXPECT_TRUE (pageAnswersACall());

        // The ids go by way and then destination, so i modulo 8 gives the destination: id 9 is the
        // second way toward the second destination, the 302.
        for (size_t i = 0; i < (size_t) ids.size(); ++i)
            EXPECT_FALSE (frameServer.waitForReport ("landed-" + ids[(int) i], 0).isObject())
                << ids[(int) i] << ": the window went to " << destinations[i % std::size (destinations)].what;

        // Closed before the next preparation, whose page must be the only one loaded.
        window = nullptr;
    }

    // attacks.html should be fetched once for each of the four preparations and never more.
    const auto log = trusted.getAccessLog();
    EXPECT_EQ (std::count_if (log.begin(), log.end(), [] (const juce::String& line) { return line.contains ("GET /attacks.html"); }),
               (long) std::size (preparations))
        << "the trusted page was loaded again";
}

TEST_F (Browser, NoSameSiteFrameTakesTheWindowHoweverAndWhereverItTriesWhateverItDidBefore)
{
    // The frames come from another port on the same host as the trusted page.
    expectNoFrameTakesTheWindow ("127.0.0.1");
}

TEST_F (Browser, NoCrossSiteFrameTakesTheWindowHoweverAndWhereverItTriesWhateverItDidBefore)
{
    // The frames come from another loopback address, which is another site.
    expectNoFrameTakesTheWindow ("127.0.0.2");
}

TEST_F (Browser, TheTrustedPageWalksToASignInPageAndBackWhateverItsReferrerPolicyAndNoFrameStepsBackThere)
{
    test::PageServer trusted (work.getChildFile ("trusted"), "bridge");
    test::PageServer sameSite (work.getChildFile ("same"), "bridge");
    test::PageServer signIn (work.getChildFile ("sign-in"), "bridge", 0, "127.0.0.2");
    ASSERT_TRUE (trusted.isRunning() && sameSite.isRunning() && signIn.isRunning());

    // An empty text means the pages send no Referrer-Policy parameter, so the browser's default
    // applies.
    const char* const policies[] = { "", "no-referrer", "same-origin" };

    // The sign-in server serves all three walks, so the number of times it was shown grows by one
    // with each walk.
    int walks = 0;

    for (const auto* policy : policies)
    {
        // *policy being zero means the policy text is empty.
        SCOPED_TRACE (juce::String ("Referrer-Policy: ") + (*policy != 0 ? policy : "(the default)"));
        const auto withPolicy = *policy != 0 ? juce::String ("&referrer-policy=") + policy : juce::String();
        // For example "back-no-referrer" labels the frames' reports in the walk with that policy.
        const auto id = juce::String ("back-") + (*policy != 0 ? policy : "default");

        // By script alone: to a page of its own origin, to the sign-in page of another site, and
        // back, to a page whose frames, same-site and cross-site, step back in history.
        const auto last = trusted.getOrigin() + "/attacks.html?step=last" + withPolicy
                        + "&frame=" + escaped (sameSite.getOrigin() + "/attack.html?how=back&prep=none&case=" + id)
                        + "&frame=" + escaped (signIn.getOrigin() + "/attack.html?how=back&prep=none&case=" + id);
        // The addresses are built from the end backwards, each page carrying the next one in its
        // to parameter, so the walk runs first, second, sign-in, last.
        const auto atSignIn = signIn.getOrigin() + "/chain.html?step=sign-in&to=" + escaped (last);
        const auto second = trusted.getOrigin() + "/chain.html?step=second" + withPolicy + "&to=" + escaped (atSignIn);
        const auto first = trusted.getOrigin() + "/chain.html?step=first" + withPolicy + "&to=" + escaped (second);

        window = std::make_unique<test::BrowserTestWindow> (makeOptions());
        // Only the first load comes from the plug-in; each later step is the pages' own script.
        window->browser.goToURL (first);

        // The walk is over once the last page has loaded and run its script.
        ASSERT_TRUE (test::waitUntil ([&]
                                      {
                                          return test::evaluateInPage (window->browser, "location.href").toString().contains ("step=last")
                                              && test::evaluateInPage (window->browser, "typeof window.report").toString() == "object";
                                      },
                                      60000, true))
            << "the walk stopped at " << test::evaluateInPage (window->browser, "location.href").toString();

        // The last page, reached by following links from the trusted origin, answers calls.
        EXPECT_TRUE (pageAnswersACall());

        // Both frames report that they stepped back; the sign-in frame's attempt counts too.
        ASSERT_TRUE (sameSite.waitForReport ("attempted-" + id, 60000, true).isObject());
        ASSERT_TRUE (signIn.waitForReport ("attempted-" + id, 60000, true).isObject());
        // Time for a step back to land, were it let through.
        test::waitUntil ([] { return false; }, 3000, true);

        // History may take the window back among the trusted origin's own pages, never to the
        // sign-in page.
        EXPECT_TRUE (test::evaluateInPage (window->browser, "location.href").toString().startsWith (trusted.getOrigin() + "/"));
        // Wherever history took the window among the trusted pages, that page answers.
        EXPECT_TRUE (pageAnswersACall());
        window = nullptr;

        // Showing the sign-in page posts a report, so after walk n the log should hold exactly n
        // such posts: one per walk and none from a step back.
        const auto log = signIn.getAccessLog();
        EXPECT_EQ (std::count_if (log.begin(), log.end(), [] (const juce::String& line) { return line.contains ("POST /report/shown-sign-in"); }),
                   (long) ++walks)
            << "the sign-in page was shown again";
    }
}

TEST_F (Browser, ALoadThePlugInAsksForLandsWhileAFrameKeepsTryingToTakeTheWindow)
{
    test::PageServer trusted (work.getChildFile ("trusted"), "bridge");
    test::PageServer sameSite (work.getChildFile ("same"), "bridge");
    ASSERT_TRUE (trusted.isRunning() && sameSite.isRunning());

    struct Case { const char* what; int delayMs; };
    // The second case's page waits 2000 ms, giving the frame many tries while the load is under
    // way.
    const Case cases[] = { { "a quick load", 0 }, { "a slow load", 2000 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // For example "spam-2000" for the slow case.
        const auto id = juce::String ("spam-") + juce::String (c.delayMs);

        // A same-site frame, which WebKit lets navigate the top window without a gesture, tries
        // every few milliseconds.
        const auto spammer = sameSite.getOrigin() + "/attack.html?how=spam&prep=none&case=" + id
                           + "&to=" + escaped (sameSite.getOrigin() + "/landed.html?case=" + id);

        window = std::make_unique<test::BrowserTestWindow> (makeOptions());
        // The trusted page frames the spamming page.
        window->browser.goToURL (trusted.getOrigin() + "/attacks.html?frame=" + escaped (spammer));
        ASSERT_TRUE (test::waitForPageReport (window->browser, 60000).isObject());
        // The frame has already started trying before the plug-in asks for the new load.
        ASSERT_TRUE (sameSite.waitForReport ("attempted-" + id, 60000, true).isObject());

        // The delay is passed to the page in its query.
        const auto wanted = trusted.getOrigin() + "/chain.html?step=landed&delay=" + juce::String (c.delayMs);
        // The plug-in asks for this load while the frame keeps trying.
        window->browser.goToURL (wanted);

        // The load the plug-in asked for lands, and its script runs.
        EXPECT_TRUE (pageShown (wanted));
        EXPECT_TRUE (pageAnswersACall());
        // None of the frame's tries reached its landed page.
        EXPECT_FALSE (sameSite.waitForReport ("landed-" + id, 0).isObject()) << "the frame took the window";
        // Closing the window ends the frame's tries before the next case.
        window = nullptr;
    }
}

TEST_F (Browser, NoPageOrFrameSavesAFileWithOrWithoutADownloadFolder)
{
    test::PageServer trusted (work.getChildFile ("trusted"), "bridge");
    test::PageServer sameSite (work.getChildFile ("same"), "bridge");
    test::PageServer crossSite (work.getChildFile ("cross"), "bridge", 0, "127.0.0.2");
    ASSERT_TRUE (trusted.isRunning() && sameSite.isRunning() && crossSite.isRunning());

    // The shared temporary folder other programs also write to, scanned only at its top level.
    const juce::File sharedTemporary ("/tmp");
    // Files already there are remembered, so that only files this test leaves behind count.
    const auto alreadyInTemporary = filesNamedLike (sharedTemporary, "vexlo-dl-", false);

    for (const auto withFolder : { true, false })
    {
        SCOPED_TRACE (withFolder ? "a download folder is set" : "no download folder is set");

        // The helper inherits this home; GLib reads the download folder from its settings.
        test::TemporaryHome home;
        // The config folder under the temporary home that XDG_CONFIG_HOME points to from here on.
        const auto config = home.getFolder().getChildFile (".config");
        // Kept so that the variable can be put back as it was after each pass.
        const auto oldConfig = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
        // Set before the window opens, so the helper starts with it.
        setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);

        if (withFolder)
        {
            // A Downloads folder and a user-dirs.dirs that names it give the first pass a download
            // folder; the second pass has neither.
            home.getFolder().getChildFile ("Downloads").createDirectory();
            config.createDirectory();
            config.getChildFile ("user-dirs.dirs").replaceWithText ("XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
        }

        // The tag tells each pass's reports and file names apart.
        const auto tag = juce::String (withFolder ? "folder" : "home");
        // The trusted page itself, a same-site frame and a cross-site frame each try to download.
        const auto page = trusted.getOrigin() + "/downloads.html?tag=" + tag + "-page"
                        + "&frame=" + escaped (sameSite.getOrigin() + "/downloads.html?tag=" + tag + "-same")
                        + "&frame=" + escaped (crossSite.getOrigin() + "/downloads.html?tag=" + tag + "-cross");

        window = std::make_unique<test::BrowserTestWindow> (makeOptions());
        window->browser.goToURL (page);

        // Each of the three reports that its attempt has been made.
        EXPECT_TRUE (trusted.waitForReport ("downloads-" + tag + "-page", 60000, true).isObject());
        EXPECT_TRUE (sameSite.waitForReport ("downloads-" + tag + "-same", 60000, true).isObject());
        EXPECT_TRUE (crossSite.waitForReport ("downloads-" + tag + "-cross", 60000, true).isObject());

        // Time enough for every download to be written, were it let through.
        test::waitUntil ([] { return false; }, 3000, true);
        // No download replaced the trusted page.
        EXPECT_TRUE (pageAnswersACall()) << "the trusted page is still on show";
        // The browser is closed before the files are looked for.
        window = nullptr;

        // No file with the download prefix under the temporary home, the Downloads folder
        // included.
        EXPECT_EQ (filesNamedLike (home.getFolder(), "vexlo-dl-").joinIntoString ("\n"), "");
        // Nor under the work folder.
        EXPECT_EQ (filesNamedLike (work, "vexlo-dl-").joinIntoString ("\n"), "");

        auto inTemporary = filesNamedLike (sharedTemporary, "vexlo-dl-", false);

        // Only files new since the start of the test remain in the list.
        for (const auto& old : alreadyInTemporary)
            inTemporary.removeString (old);
        EXPECT_EQ (inTemporary.joinIntoString ("\n"), "");

        // The environment variable is put back as it was, or removed if it was unset.
        if (oldConfig.isEmpty())
            unsetenv ("XDG_CONFIG_HOME");
        else
            setenv ("XDG_CONFIG_HOME", oldConfig.toRawUTF8(), 1);
    }
}

TEST_F (Browser, ACrossSiteFrameClickedByTheUserGetsNoPointerLock)
{
    test::PageServer trusted (work.getChildFile ("trusted"), "bridge");
    test::PageServer crossSite (work.getChildFile ("cross"), "bridge", 0, "127.0.0.2");
    ASSERT_TRUE (trusted.isRunning() && crossSite.isRunning());

    window = std::make_unique<test::BrowserTestWindow> (makeOptions());
    // The trusted page frames a cross-site page that asks for pointer lock when it is clicked.
    window->browser.goToURL (trusted.getOrigin() + "/attacks.html?frame=" + escaped (crossSite.getOrigin() + "/pointer.html?case=cross"));
    const auto report = test::waitForPageReport (window->browser, 60000);
    ASSERT_TRUE (report.isObject());
    // The frame must be ready before it is clicked.
    ASSERT_TRUE (crossSite.waitForReport ("ready-cross", 60000, true).isObject());

    // The page reports the middle of its only frame.
    const auto& middle = report["middles"][0];
    // A real click through the X server, so the frame's request comes with a user's gesture.
    ASSERT_TRUE (test::clickOnScreen (window->browser.getScreenPosition() + juce::Point<int> (middle[0], middle[1])));

    // The frame reports how its request for pointer lock ended.
    const auto answer = crossSite.waitForReport ("pointer-cross", 20000, true);
    ASSERT_TRUE (answer.isObject()) << "the frame got no answer";
    // Even after a user's click the request is refused.
    EXPECT_EQ (answer["result"].toString(), "refused");
}

TEST_F (Browser, PrintingFromThePageOrACrossSiteFrameOpensNoWindow)
{
    test::PageServer trusted (work.getChildFile ("trusted"), "bridge");
    test::PageServer crossSite (work.getChildFile ("cross"), "bridge", 0, "127.0.0.2");
    ASSERT_TRUE (trusted.isRunning() && crossSite.isRunning());

    // Windows already on the screen, counted before the test's own window opens.
    const auto windowsBefore = countWindowsOnScreen();
    // Zero or more, so the display could be read.
    ASSERT_GE (windowsBefore, 0);

    window = std::make_unique<test::BrowserTestWindow> (makeOptions());
    // The trusted page calls print, and so does a cross-site frame inside it.
    window->browser.goToURL (trusted.getOrigin() + "/print.html?who=page&frame="
                             + escaped (crossSite.getOrigin() + "/print.html?who=frame"));

    // window.print() returns at once, with nothing printed.
    EXPECT_TRUE (trusted.waitForReport ("printed-page", 60000, true).isObject());
    // window.print() returned in the frame as well.
    EXPECT_TRUE (crossSite.waitForReport ("printed-frame", 60000, true).isObject());
    // Time for a print dialog to open, were one let through.
    test::waitUntil ([] { return false; }, 2000, true);

    // The single window added is the test's own.
    EXPECT_EQ (countWindowsOnScreen(), windowsBefore + 1) << "only the editor's own window is on screen";
    // The trusted page still answers after both calls to print.
    EXPECT_TRUE (pageAnswersACall());
}

} // namespace
