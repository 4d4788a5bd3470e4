#include "editor/handlers/MarkerHandlers.h"

#include "daw/DawBridge.h"
#include "editor/handlers/HandlerArguments.h"
#include "editor/handlers/HandlerReplies.h"

namespace vexlo
{

namespace
{
    /** One "vexlo.createMarkers" call: the markers' replies gathered into one answer. Only the
        DAW worker touches it once the markers are posted, one reply at a time.
    */
    struct State
    {
        explicit State (int numMarkers) : total (numMarkers) {}

        const int total;
        int done = 0;
        int created = 0;
        juce::String firstError;
    };

    NativeFunctionCompletion makePerMarkerCompletion (std::shared_ptr<State> state, NativeFunctionCompletion pageCompletion)
    {
        return [state = std::move (state), pageCompletion = std::move (pageCompletion)] (juce::var reply)
        {
            if (static_cast<bool> (reply.getProperty ("ok", false)))
                ++state->created;
            else if (state->firstError.isEmpty())
                state->firstError = reply.getProperty ("error", "create failed").toString();

            if (++state->done != state->total)
                return;

            // A marker that failed with an empty error text still failed: the batch is only
            // ok when every marker was created, and a failed batch always says why.
            const auto allCreated = state->created == state->total;
            auto batchReply = makeOkReply (allCreated);
            auto* object = batchReply.getDynamicObject();
            object->setProperty ("created", state->created);

            if (! allCreated)
                object->setProperty ("error", state->firstError.isNotEmpty() ? state->firstError
                                                                              : juce::String ("create failed"));

            pageCompletion (batchReply);
        };
    }

    DawMarker markerFromElement (const juce::var& element)
    {
        // Defaults apply to a missing key or a non-object element; a key that is present is
        // converted whatever it holds, so null gives 0 and empty texts.
        DawMarker marker;
        marker.number = arguments::toInt (element.getProperty ("number", 1));
        marker.startSeconds = static_cast<double> (element.getProperty ("startSeconds", 0.0));
        marker.endSeconds = static_cast<double> (element.getProperty ("endSeconds", 0.0));
        marker.name = element.getProperty ("name", juce::String()).toString();
        marker.comments = element.getProperty ("comments", juce::String()).toString();
        return marker;
    }
}

void handleListMarkers (DawBridge& bridge, const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    bridge.listMarkers (makeForwardingCompletion (std::move (completion)));
}

void handleCreateMarkers (DawBridge& bridge, const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
{
    const auto* markers = arguments::has (args, 0) ? args.getReference (0).getArray() : nullptr;

    if (markers == nullptr)
    {
        completion (makeErrorReply ("expected array of markers"));
        return;
    }

    if (markers->isEmpty())
    {
        auto reply = makeOkReply (true);
        reply.getDynamicObject()->setProperty ("created", 0);
        completion (reply);
        return;
    }

    // The batch knows its size before the first marker is posted, so a worker that answers
    // early markers while later ones are still being posted can't close it too soon.
    auto state = std::make_shared<State> (markers->size());

    for (const auto& element : *markers)
        bridge.createMarker (markerFromElement (element), makePerMarkerCompletion (state, completion));
}

void handleClearMarkers (DawBridge& bridge, const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
{
    std::vector<int> numbers;

    if (const auto* elements = arguments::has (args, 0) ? args.getReference (0).getArray() : nullptr)
        for (const auto& element : *elements)
            numbers.push_back (arguments::toInt (element));

    bridge.clearMarkers (std::move (numbers), makeForwardingCompletion (std::move (completion)));
}

} // namespace vexlo
