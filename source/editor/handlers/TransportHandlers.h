#pragma once

#include "platform/webview/NativeFunction.h"

class VexloProcessor;

namespace vexlo
{

/** "vexlo.getTransport": the host transport as last published, and a full push of the page
    events on the next timer tick.
*/
void handleGetTransport (VexloProcessor& processor, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

/** "vexlo.getSessionTempo": the host tempo and time signature, or null without a valid tempo. */
void handleGetSessionTempo (VexloProcessor& processor, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

} // namespace vexlo
