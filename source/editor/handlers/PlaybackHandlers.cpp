/*
 * Writes the page's playback choices into the processor's shared atomic state, where the audio
 * side can read them without a lock. Both handlers always answer ok, even when the value was
 * ignored.
 */
#include "editor/handlers/PlaybackHandlers.h"

#include "editor/handlers/HandlerArguments.h"
#include "editor/handlers/HandlerReplies.h"
#include "processor/VexloProcessor.h"

#include <cmath>

namespace vexlo
{

void handleSetPlayMode (VexloProcessor& processor, const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
{
    // A missing argument reads as 0, which means pass-through. A double 1.0 passes toInt as 1 and
    // selects reference playback.
    const auto mode = arguments::integer (args, 0, 0) == 1 ? PlayMode::reference : PlayMode::passThrough;
    processor.sharedState.playMode.store (static_cast<int32_t> (mode));
    completion (makeOkReply (true));
}

void handleSetReferenceGain (VexloProcessor& processor, const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
{
    // A missing argument gives 1.0, so calling with no argument restores full gain.
    const auto gain = static_cast<float> (arguments::number (args, 0, 1.0));

    // NaN would pass both limits and reach the smoother, which would then never settle.
    if (! std::isnan (gain))
        processor.sharedState.referenceGain.store (gain < 0.0f ? 0.0f : std::min (1.0f, gain));

    completion (makeOkReply (true));
}

} // namespace vexlo
