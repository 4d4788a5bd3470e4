/*
 * Passes the page's DAW questions to the worker. The page's arguments are not read. The page's
 * completion reaches the worker through makeForwardingCompletion, so the answer arrives whenever
 * the worker gives it.
 */
#include "editor/handlers/DawQueryHandlers.h"

#include "daw/DawBridge.h"
#include "editor/handlers/HandlerReplies.h"

namespace vexlo
{

void handleDawGetSessionName (DawBridge& bridge, const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    bridge.getSessionName (makeForwardingCompletion (std::move (completion)));
}

void handleDawGetStatus (DawBridge& bridge, const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    bridge.getStatus (makeForwardingCompletion (std::move (completion)));
}

void handleDawGetTransportPosition (DawBridge& bridge, const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    bridge.getTransportPosition (makeForwardingCompletion (std::move (completion)));
}

} // namespace vexlo
