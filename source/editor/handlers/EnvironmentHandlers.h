#pragma once

#include "platform/webview/NativeFunction.h"

class VexloProcessor;

namespace vexlo
{

/** "vexlo.getEnv": {"ok": true, "env": the environment shown (or stored), "available": the four names}. */
void handleGetEnv (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

/** "vexlo.setEnv" (name): stores a valid, reachable environment, answers, then reloads the page.
    Errors: "invalid_env", "dev server unreachable"; in both cases nothing changes.
*/
void handleSetEnv (VexloProcessor& processor, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

} // namespace vexlo
