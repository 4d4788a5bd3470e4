/*
 * Passes the page's track requests to the processor: loading a track from an object, prefetching
 * one into the cache, and unloading. The load answers false for a missing object or URL. Prefetch
 * and unload always answer true.
 */
#include "editor/handlers/TrackHandlers.h"

#include "editor/handlers/HandlerArguments.h"
#include "editor/handlers/HandlerReplies.h"
#include "processor/VexloProcessor.h"

namespace vexlo
{

void handleSetTrackData (VexloProcessor& processor, const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
{
    // A non-object argument is treated the same as no argument.
    auto* track = arguments::has (args, 0) ? args.getReference (0).getDynamicObject() : nullptr;

    if (track == nullptr)
    {
        completion (makeOkReply (false));
        return;
    }

    const auto url = track->getProperty ("url").toString();
    // A missing "duration" converts to 0. The check below only looks at the URL, so a load with
    // zero duration is still accepted.
    const auto duration = static_cast<double> (track->getProperty ("duration"));
    const auto cacheKey = track->getProperty ("cacheKey").toString();

    // Returns before setTrackData, so a request with no URL leaves the current track untouched.
    if (url.isEmpty())
    {
        completion (makeOkReply (false));
        return;
    }

    // The reply only says the request was taken: the page follows the load through the
    // audio state and the duration that the timer pushes.
    processor.setTrackData (url, duration, cacheKey);
    completion (makeOkReply (true));
}

void handlePrefetch (VexloProcessor& processor, const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
{
    const auto url = arguments::text (args, 0);
    const auto cacheKey = arguments::text (args, 1);

    // With either text missing nothing is fetched, yet the answer below is still ok.
    if (url.isNotEmpty() && cacheKey.isNotEmpty())
        processor.player.prefetch (url, cacheKey);

    completion (makeOkReply (true));
}

void handleUnload (VexloProcessor& processor, const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    processor.unloadTrack();
    completion (makeOkReply (true));
}

} // namespace vexlo
