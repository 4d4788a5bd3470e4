#include "editor/handlers/HandlerReplies.h"

namespace vexlo
{

juce::var makeReply()
{
    // Each call creates a new DynamicObject, which the returned var holds. Two replies therefore
    // never share state.
    return juce::var (new juce::DynamicObject());
}

juce::var makeOkReply (bool ok)
{
    auto reply = makeReply();
    reply.getDynamicObject()->setProperty ("ok", ok);
    return reply;
}

juce::var makeErrorReply (const juce::String& error)
{
    // Builds on makeOkReply, so "ok" is the first key and "error" follows it.
    auto reply = makeOkReply (false);
    reply.getDynamicObject()->setProperty ("error", error);
    return reply;
}

NativeFunctionCompletion makeForwardingCompletion (NativeFunctionCompletion pageCompletion)
{
    // The page's completion is moved into the lambda, which owns it. The lambda can then run on
    // whatever thread the worker answers from.
    return [pageCompletion = std::move (pageCompletion)] (juce::var reply)
    {
        pageCompletion (std::move (reply));
    };
}

} // namespace vexlo
