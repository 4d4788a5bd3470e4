// The tasks that list, create and clear the session's markers.

#include "daw/DawBridge.h"
#include "daw/tasks/TaskReplies.h"

namespace vexlo
{

void DawBridge::listMarkers (NativeFunctionCompletion completion)
{
    // The rate the host runs at as the page asks.
    const auto sampleRate = sharedState->sampleRate.load();

    post ([context = context, sampleRate, completion = std::move (completion)]
    {
        const auto result = context->getAdapter().getMarkers();

        if (! result.ok)
        {
            completion (failureReply (fromUtf8 (result.error)));
            return;
        }

        // The DAW's list goes to the page unparsed, with the rate its sample positions count in.
        TaskReply reply;
        reply.set ("ok", true);
        reply.set ("body", fromUtf8 (result.body));
        reply.set ("sampleRate", sampleRate);
        completion (reply.value);
    });
}

void DawBridge::createMarker (DawMarker marker, NativeFunctionCompletion completion)
{
    post ([context = context, marker = std::move (marker), completion = std::move (completion)]
    {
        completion (resultReply (context->getAdapter().createMarker (marker.number, marker.startSeconds, marker.endSeconds,
                                                        marker.name.toStdString(), marker.comments.toStdString())));
    });
}

void DawBridge::clearMarkers (std::vector<int> numbers, NativeFunctionCompletion completion)
{
    post ([context = context, numbers = std::move (numbers), completion = std::move (completion)]
    {
        completion (resultReply (context->getAdapter().clearMarkers (numbers)));
    });
}

} // namespace vexlo
