#pragma once

#include "platform/webview/NativeFunction.h"

class VexloProcessor;

namespace vexlo
{

/** "vexlo.resizeEditor" (width, height): stores the size in the processor and, unless one is
    already queued, posts applyEditorResize, which sets each side to at least 1 and at most
    8192 pixels. Answers {"ok": true} before the resize happens.
*/
void handleResizeEditor (VexloProcessor& processor, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

/** "vexlo.setEditorBgColor" (colour text): sets the active editor's background and repaints it
    later. Answers {"ok": true}, also when no editor is there to take the colour.
*/
void handleSetEditorBgColor (VexloProcessor& processor, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

/** The ARGB value of the page's colour text: a leading "#" stands for an opaque alpha, and
    only the last eight hexadecimal digits count ("#RRGGBB" is opaque, "#AARRGGBB" keeps its
    alpha, "RRGGBB" and "#RGB" come out transparent, empty text is 0).
*/
uint32_t editorColourFromText (const juce::String& text);

} // namespace vexlo
