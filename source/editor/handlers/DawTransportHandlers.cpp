/*
 * Turns the page's transport calls into DawBridge requests. Arguments are read through the
 * arguments helpers, each with a default, and the page's completion is handed on through
 * makeForwardingCompletion.
 */
#include "editor/handlers/DawTransportHandlers.h"

#include "daw/DawBridge.h"
#include "editor/handlers/HandlerArguments.h"
#include "editor/handlers/HandlerReplies.h"
#include "processor/VexloProcessor.h"

namespace vexlo
{

void handleDawTogglePlay (DawBridge& bridge, const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    bridge.togglePlay (makeForwardingCompletion (std::move (completion)));
}

void handleDawSeek (DawBridge& bridge, const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
{
    bridge.seek (arguments::number (args, 0, 0.0), makeForwardingCompletion (std::move (completion)));
}

void handleSeekTo (DawBridge& bridge, const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
{
    // Delegating keeps both names tied to the same seek.
    handleDawSeek (bridge, args, std::move (completion));
}

void handleSetRange (DawBridge& bridge, const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
{
    bridge.setRange (arguments::number (args, 0, 0.0),
                     arguments::number (args, 1, 0.0),
                     makeForwardingCompletion (std::move (completion)));
}

void handleClearRange (DawBridge& bridge, VexloProcessor& processor, const juce::Array<juce::var>&,
                       NativeFunctionCompletion completion)
{
    // The position is read from the shared atomic at the moment of the call, not asked of the DAW.
    const auto position = processor.sharedState.positionSeconds.load();
    bridge.setRange (position, position, makeForwardingCompletion (std::move (completion)));
}

void handleToggleLoop (DawBridge& bridge, const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
{
    // The argument sets the loop state outright; nothing here reads the current loop state.
    bridge.setLoop (arguments::boolean (args, 0, false), makeForwardingCompletion (std::move (completion)));
}

} // namespace vexlo
