// The tasks that read the DAW's state: session name, connection status, transport position.

#include "daw/DawBridge.h"
#include "daw/tasks/TaskReplies.h"
#include "daw/tasks/Timecode.h"

namespace vexlo
{

namespace
{
    /** The reply's JSON object; void when the command failed or its body is no object. */
    juce::var replyObject (const DawResult& result)
    {
        if (! result.ok)
            return {};

        // Only an object: a JSON array is an "object" to juce::var as well.
        auto body = DawBridge::parseJsonReply (result.body);
        return body.getDynamicObject() != nullptr ? body : juce::var();
    }
}

void DawBridge::getSessionName (NativeFunctionCompletion completion)
{
    post ([context = context, completion = std::move (completion)]
    {
        const auto result = context->getAdapter().getSessionName();
        TaskReply reply;

        if (const auto body = replyObject (result); body.isObject())
            reply.set ("name", body.getProperty ("session_name", {}));

        completion (reply.set ("ok", result.ok).value);
    });
}

void DawBridge::getStatus (NativeFunctionCompletion completion)
{
    post ([context = context, completion = std::move (completion)]
    {
        TaskReply reply;
        reply.set ("connected", context->getAdapter().isConnected());
        reply.set ("sessionId", fromUtf8 (context->getAdapter().getSessionId()));
        completion (reply.value);
    });
}

void DawBridge::getTransportPosition (NativeFunctionCompletion completion)
{
    post ([context = context, completion = std::move (completion)]
    {
        TaskReply reply;

        if (! context->getAdapter().isConnected())
        {
            completion (reply.set ("connected", false).set ("position", 0.0).set ("is_playing", false).value);
            return;
        }

        auto position = 0.0;

        if (const auto selection = replyObject (context->getAdapter().getTimelineSelection()); selection.isObject())
            position = timecodeSeconds (selection.getProperty ("in_time", {}).toString());

        auto playing = false;

        if (const auto state = replyObject (context->getAdapter().getTransportState()); state.isObject())
            playing = state.getProperty ("current_setting", {}).toString().contains ("Playing");

        // Connected even when one of the commands failed: the registration is what counts.
        completion (reply.set ("connected", true).set ("position", position).set ("is_playing", playing).value);
    });
}

} // namespace vexlo
