#include "editor/handlers/WindowHandlers.h"

#include "editor/VexloEditor.h"
#include "editor/handlers/HandlerArguments.h"
#include "editor/handlers/HandlerReplies.h"
#include "processor/VexloProcessor.h"

#include <juce_events/juce_events.h>

namespace vexlo
{

namespace
{
    /** No screen is larger. A page asking for more would otherwise have the host allocate
        gigabytes for the window's image, or run out of memory.
    */
    constexpr int maximumEditorSide = 8192;

    /** Runs later on the message thread. Posted with a weak reference, so a plug-in instance
        deleted before the message arrives is not touched.
    */
    void applyEditorResize (juce::WeakReference<VexloProcessor> weakProcessor)
    {
        auto* processor = weakProcessor.get();

        if (processor == nullptr)
            return;

        // Cleared before the size is read: a request from here on posts a message of its own.
        processor->editorResizePending.exchange (false);

        auto* editor = VexloEditor::findActive (*processor);

        if (editor == nullptr)
            return;

        editor->setSize (juce::jlimit (1, maximumEditorSide, processor->requestedEditorWidth.load()),
                         juce::jlimit (1, maximumEditorSide, processor->requestedEditorHeight.load()));
    }

    void repaintEditor (juce::Component::SafePointer<VexloEditor> editor)
    {
        if (editor != nullptr)
            editor->repaint();
    }
}

void handleResizeEditor (VexloProcessor& processor, const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
{
    const auto width = arguments::integer (args, 0, 0);
    const auto height = arguments::integer (args, 1, 0);

    processor.requestedEditorWidth.store (width);
    processor.requestedEditorHeight.store (height);

    // One message at a time: a message already queued reads the newest size when it runs.
    if (! processor.editorResizePending.exchange (true))
        juce::MessageManager::callAsync ([weakProcessor = juce::WeakReference<VexloProcessor> (&processor)]
                                         { applyEditorResize (weakProcessor); });

    completion (makeOkReply (true));
}

uint32_t editorColourFromText (const juce::String& text)
{
    const auto hex = text.startsWith ("#") ? "FF" + text.substring (1) : text;
    return static_cast<uint32_t> (hex.getHexValue32());
}

void handleSetEditorBgColor (VexloProcessor& processor, const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
{
    const auto colour = editorColourFromText (arguments::text (args, 0));

    if (auto* editor = VexloEditor::findActive (processor))
    {
        editor->backgroundColour.exchange (colour);
        juce::MessageManager::callAsync ([safeEditor = juce::Component::SafePointer<VexloEditor> (editor)]
                                         { repaintEditor (safeEditor); });
    }

    completion (makeOkReply (true));
}

} // namespace vexlo
