/*
 * Wraps handlers that need the DAW worker, or the worker and the processor, into native functions
 * the browser can call.
 */
#include "editor/handlers/DawBridgeBinding.h"

namespace vexlo
{

NativeFunction withDawBridge (DawBridge* bridge, DawHandler handler)
{
    return [bridge, handler] (const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
    {
        // The pointer is dereferenced on every call, so it must point at a live worker for as long
        // as the function can run.
        handler (*bridge, args, std::move (completion));
    };
}

NativeFunction withDawBridgeAndProcessor (DawBridge* bridge, VexloProcessor* processor, DawAndProcessorHandler handler)
{
    return [bridge, processor, handler] (const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
    {
        handler (*bridge, *processor, args, std::move (completion));
    };
}

} // namespace vexlo
