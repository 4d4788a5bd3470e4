// The editor window: its size and layout, the page's resize and colour requests, and the
// messages they post, including when the editor or the whole plug-in is gone by then.
// No X server is needed: the editor is never put on screen here.

#include "editor/VexloEditor.h"
#include "editor/handlers/WindowHandlers.h"
#include "editor/support/TemporaryHome.h"
#include "editor/support/TestDisplay.h"
#include "editor/support/TestProcess.h"
#include "common/StubDaw.h"
#include "daw/DawBridge.h"
#include "processor/VexloProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <new>

namespace
{
using namespace vexlo;

struct EditorWindow : public ::testing::Test
{
    ~EditorWindow() override
    {
        deleteEditor();
    }

    VexloEditor& openEditor()
    {
        auto* editor = dynamic_cast<VexloEditor*> (processor->createEditorIfNeeded());
        EXPECT_NE (editor, nullptr);
        return *editor;
    }

    /** As a host closes the window: the processor is told before its editor goes. */
    void deleteEditor()
    {
        if (auto* editor = processor->getActiveEditor())
        {
            processor->editorBeingDeleted (editor);
            delete editor;
        }
    }

    /** Messages run in the order they were posted: once a marker posted now has run, so has
        everything queued before it, however slowly this machine dispatches them.
    */
    static void runPendingMessages()
    {
        auto markerRan = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([markerRan] { markerRan->store (true); });
        test::waitUntil ([markerRan] { return markerRan->load(); }, 10000, true);
    }

    juce::var call (void (*handler) (VexloProcessor&, const juce::Array<juce::var>&, NativeFunctionCompletion),
                    const juce::Array<juce::var>& args)
    {
        juce::var reply;
        handler (*processor, args, [&] (juce::var value) { reply = value; });
        return reply;
    }

    template <typename ComponentType>
    static juce::Array<ComponentType*> childrenOfType (juce::Component& parent)
    {
        juce::Array<ComponentType*> found;

        for (auto* child : parent.getChildren())
            if (auto* typed = dynamic_cast<ComponentType*> (child))
                found.add (typed);

        return found;
    }

    /** A plug-in instance whose worker reaches for no DAW on the machine's network. */
    static std::unique_ptr<VexloProcessor> makeProcessor()
    {
        auto made = std::make_unique<VexloProcessor>();
        test::useStubDaw (*made);
        return made;
    }

    test::NoDisplay noDisplay;   // nothing here needs the browser helper
    test::TemporaryHome home;
    std::unique_ptr<VexloProcessor> processor = makeProcessor();
};

TEST_F (EditorWindow, OpensAt630By750WithTheBrowserFillingItAndTheSecondCornerOutOfSight)
{
    auto& editor = openEditor();

    EXPECT_EQ (editor.getWidth(), 630);
    EXPECT_EQ (editor.getHeight(), 750);
    EXPECT_TRUE (editor.isResizable());
    EXPECT_EQ (editor.backgroundColour.load(), 0xFF0E0E0Fu);

    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (juce::Rectangle<int> (constrainer->getMinimumWidth(), constrainer->getMinimumHeight(),
                                     constrainer->getMaximumWidth(), constrainer->getMaximumHeight()),
               juce::Rectangle<int> (450, 500, 1200, 1200));

    const auto browsers = childrenOfType<WebBrowserComponent> (editor);
    ASSERT_EQ (browsers.size(), 1);

    for (const auto size : { juce::Point<int> (630, 750), juce::Point<int> (800, 900), juce::Point<int> (2000, 300) })
    {
        editor.setSize (size.x, size.y);
        EXPECT_EQ (browsers[0]->getBounds(), editor.getLocalBounds());

        const auto corners = childrenOfType<juce::ResizableCornerComponent> (editor);
        EXPECT_TRUE (std::any_of (corners.begin(), corners.end(), [] (auto* corner)
                                  { return corner->getBounds() == juce::Rectangle<int> (-100, -100, 14, 14) && corner->isAlwaysOnTop(); }));
    }
}

TEST_F (EditorWindow, ResizeRequestsAnswerFirstAndApplyWhenTheMessageRuns)
{
    struct Case { juce::Array<juce::var> args; int width, height; };

    const Case cases[] = {
        { { 800, 900 },           800,  900 },
        { { 0, 0 },               1,    1 },
        { { 1, 1 },               1,    1 },
        { { -20, -5 },            1,    1 },
        { {},                     1,    1 },
        { { 640 },                640,  1 },
        { { 2000, 300 },          2000, 300 },
        { { "700", 650.9, "x" },  700,  650 },
        { { 100000, 1.0e12 },     8192, 8192 },   // no window that large: capped, not allocated
        { { std::numeric_limits<double>::quiet_NaN(), -1.0e12 }, 1, 1 },
    };

    auto& editor = openEditor();

    for (const auto& c : cases)
    {
        editor.setSize (630, 750);
        EXPECT_EQ (juce::JSON::toString (call (handleResizeEditor, c.args), true), R"({"ok": true})");
        EXPECT_EQ (editor.getWidth(), 630) << "the reply does not wait for the resize";

        runPendingMessages();
        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_EQ (editor.getHeight(), c.height);
        EXPECT_FALSE (processor->editorResizePending.load());
    }
}

TEST_F (EditorWindow, TwoResizesBeforeTheMessageRunsApplyTheSecondOnce)
{
    auto& editor = openEditor();
    int resizes = 0;

    struct Counter : public juce::ComponentListener
    {
        explicit Counter (int& n) : count (n) {}
        void componentMovedOrResized (juce::Component&, bool, bool wasResized) override  { count += wasResized ? 1 : 0; }
        int& count;
    } counter (resizes);

    editor.addComponentListener (&counter);
    call (handleResizeEditor, { 700, 800 });
    call (handleResizeEditor, { 900, 1000 });
    runPendingMessages();
    editor.removeComponentListener (&counter);

    EXPECT_EQ (editor.getBounds().getWidth(), 900);
    EXPECT_EQ (editor.getBounds().getHeight(), 1000);
    EXPECT_EQ (resizes, 1);
}

TEST_F (EditorWindow, QueuedMessagesFindNothingWhenTheEditorOrThePlugInIsGone)
{
    // Editor closed before the resize message runs: dropped, and the next editor resizes again.
    openEditor();
    call (handleResizeEditor, { 800, 900 });
    deleteEditor();
    runPendingMessages();
    EXPECT_FALSE (processor->editorResizePending.load());

    auto& next = openEditor();
    call (handleResizeEditor, { 820, 920 });
    runPendingMessages();
    EXPECT_EQ (next.getBounds(), juce::Rectangle<int> (0, 0, 820, 920));

    // The whole plug-in instance gone before its messages run: they must not touch it, nor
    // the instance that takes its place. The new one is built at the very same address, where
    // a message holding a plain pointer would find it and size its editor to the 0 x 0 it has
    // not asked for.
    call (handleResizeEditor, { 500, 600 });
    call (handleSetEditorBgColor, { "#102030" });
    deleteEditor();

    auto* const place = processor.release();
    place->~VexloProcessor();
    processor.reset (new (place) VexloProcessor());
    test::useStubDaw (*processor);

    auto& fresh = openEditor();
    runPendingMessages();
    EXPECT_EQ (fresh.getBounds(), juce::Rectangle<int> (0, 0, 630, 750));
    EXPECT_EQ (fresh.backgroundColour.load(), 0xFF0E0E0Fu);
    EXPECT_FALSE (processor->editorResizePending.load());
    deleteEditor();
    processor = nullptr;
    runPendingMessages();

    // Without an editor the replies are still {"ok": true}.
    processor = makeProcessor();
    EXPECT_EQ (juce::JSON::toString (call (handleSetEditorBgColor, { "#102030" }), true), R"({"ok": true})");
    EXPECT_EQ (juce::JSON::toString (call (handleResizeEditor, { 10, 10 }), true), R"({"ok": true})");
    runPendingMessages();
}

TEST_F (EditorWindow, ClosingTheEditorDropsTheQueuedDawTasks)
{
    openEditor();

    std::atomic<bool> firstStarted { false }, secondRan { false };
    processor->dawBridge->post ([&] { firstStarted = true; juce::Thread::sleep (200); });
    processor->dawBridge->post ([&] { secondRan = true; });
    ASSERT_TRUE (test::waitUntil ([&] { return firstStarted.load(); }, 10000));

    deleteEditor();
    juce::Thread::sleep (500);

    EXPECT_FALSE (secondRan.load());
    EXPECT_FALSE (processor->dawBridge->isThreadRunning());
}

TEST_F (EditorWindow, ColourTextBecomesTheStoredArgbValue)
{
    struct Case { juce::Array<juce::var> args; uint32_t argb; };

    const Case cases[] = {
        { { "#336699" },     0xFF336699u },   // "#" and six digits: opaque
        { { "#80336699" },   0x80336699u },   // "#" and eight digits: the page's alpha
        { { "#abc" },        0x000FFABCu },   // short forms are not expanded
        { { "336699" },      0x00336699u },   // no "#": alpha 0
        { { "" },            0x00000000u },
        { {},                0x00000000u },
        { { "#12-34 56zz" }, 0xFF123456u },   // other characters are skipped
        { { "#1234567890" }, 0x34567890u },   // only the last eight digits remain
    };

    auto& editor = openEditor();

    for (const auto& c : cases)
    {
        EXPECT_EQ (juce::JSON::toString (call (handleSetEditorBgColor, c.args), true), R"({"ok": true})");
        EXPECT_EQ (editor.backgroundColour.load(), c.argb) << juce::JSON::toString (c.args, true);
    }
}

TEST_F (EditorWindow, PaintsTheBackgroundColourBehindTheBrowser)
{
    auto& editor = openEditor();
    call (handleSetEditorBgColor, { "#2A9D8F" });
    runPendingMessages();

    const auto snapshot = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (snapshot.getPixelAt (20, 20).getARGB(), 0xFF2A9D8Fu);
}

} // namespace
