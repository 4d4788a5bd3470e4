#pragma once

#include "platform/webview/NativeFunction.h"

class VexloProcessor;

namespace vexlo
{

/** "vexlo.openExternal" (url): opens an https address, in any letter case, in the user's
    browser. Answers {"ok": true} when the browser was launched; anything else is not opened
    and answers {"ok": false}.
*/
void handleOpenExternal (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

/** "dawGetPluginInfo": {"format", "hosted", "version"} of the running plug-in, without "ok". */
void handleDawGetPluginInfo (VexloProcessor& processor, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

} // namespace vexlo
