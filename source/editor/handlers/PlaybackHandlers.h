#pragma once

#include "platform/webview/NativeFunction.h"

class VexloProcessor;

namespace vexlo
{

/** "vexlo.setPlayMode": reference playback for exactly 1, pass-through for anything else. */
void handleSetPlayMode (VexloProcessor& processor, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

/** "vexlo.setReferenceGain": the reference track's gain, limited to 0..1 (1 when not given).
    A value that is not a number leaves the gain where it was.
*/
void handleSetReferenceGain (VexloProcessor& processor, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

} // namespace vexlo
