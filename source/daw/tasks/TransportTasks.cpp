// The tasks that drive the DAW's transport: play, locate, selection and loop.

#include "daw/DawBridge.h"
#include "daw/tasks/TaskReplies.h"
#include "daw/tasks/Timecode.h"

namespace vexlo
{

void DawBridge::togglePlay (NativeFunctionCompletion completion)
{
    post ([context = context, completion = std::move (completion)]
    {
        completion (resultReply (context->getAdapter().togglePlay()));
    });
}

void DawBridge::seek (double seconds, NativeFunctionCompletion completion)
{
    post ([context = context, seconds, completion = std::move (completion)]
    {
        const auto result = context->getAdapter().seek (seconds);

        // The timecode is worked out from the time asked for, not read back from the DAW.
        TaskReply reply;
        reply.set ("ok", result.ok);
        reply.set ("timecode", seekTimecode (seconds));

        if (! result.ok)
            reply.set ("error", fromUtf8 (result.error));

        completion (reply.value);
    });
}

void DawBridge::setRange (double startSeconds, double endSeconds, NativeFunctionCompletion completion)
{
    // Playback restarts where the host's play head is now, not where it is when the task runs.
    const auto playStartSeconds = sharedState->positionSeconds.load();

    post ([context = context, startSeconds, endSeconds, playStartSeconds, completion = std::move (completion)]
    {
        completion (resultReply (context->getAdapter().setSelection (startSeconds, endSeconds, playStartSeconds)));
    });
}

void DawBridge::setLoop (bool enabled, NativeFunctionCompletion completion)
{
    post ([context = context, enabled, completion = std::move (completion)]
    {
        completion (resultReply (context->getAdapter().setLoopPlayback (enabled)));
    });
}

} // namespace vexlo
