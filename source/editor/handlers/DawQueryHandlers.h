#pragma once

#include "platform/webview/NativeFunction.h"

namespace vexlo
{

class DawBridge;

/** "dawGetSessionName", "dawGetStatus", "dawGetTransportPosition": questions to the DAW,
    answered later from the DAW worker.
*/
void handleDawGetSessionName (DawBridge& bridge, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
void handleDawGetStatus (DawBridge& bridge, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
void handleDawGetTransportPosition (DawBridge& bridge, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

} // namespace vexlo
