#pragma once

#include "platform/webview/NativeFunction.h"

class VexloProcessor;

namespace vexlo
{

class DawBridge;

using DawHandler = void (*) (DawBridge&, const juce::Array<juce::var>&, NativeFunctionCompletion);
using DawAndProcessorHandler = void (*) (DawBridge&, VexloProcessor&, const juce::Array<juce::var>&, NativeFunctionCompletion);

/** A native function that calls the handler with the DAW worker it was made for. */
NativeFunction withDawBridge (DawBridge* bridge, DawHandler handler);

/** A native function that calls the handler with the DAW worker and the processor. */
NativeFunction withDawBridgeAndProcessor (DawBridge* bridge, VexloProcessor* processor, DawAndProcessorHandler handler);

} // namespace vexlo
