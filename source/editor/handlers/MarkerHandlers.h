#pragma once

#include "platform/webview/NativeFunction.h"

namespace vexlo
{

class DawBridge;

/** "vexlo.listMarkers": the DAW's markers as its own JSON text, with the host sample rate. */
void handleListMarkers (DawBridge& bridge, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

/** "vexlo.createMarkers": one DAW command per marker of the array in argument 0, gathered into
    a single answer once the last one has replied. A missing or non-array argument and an empty
    array are answered at once.
*/
void handleCreateMarkers (DawBridge& bridge, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

/** "vexlo.clearMarkers": deletes the markers numbered in the array of argument 0 (none without one). */
void handleClearMarkers (DawBridge& bridge, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

} // namespace vexlo
