#pragma once

#include "platform/webview/NativeFunction.h"

class VexloProcessor;

namespace vexlo
{

/** "vexlo.setTrackData": loads the track named by the object's "url" (and "cacheKey"), taking
    the page's "duration" as the track length until the file says otherwise.
*/
void handleSetTrackData (VexloProcessor& processor, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

/** "vexlo.prefetch": fetches a track into the cache for later, when both URL and key are given. */
void handlePrefetch (VexloProcessor& processor, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

/** "vexlo.unload": drops the current track. */
void handleUnload (VexloProcessor& processor, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

} // namespace vexlo
