#pragma once

#include "platform/webview/NativeFunction.h"

class VexloProcessor;

namespace vexlo
{

class DawBridge;

/** Commands to the DAW's transport, selection and loop, answered later from the DAW worker. */
void handleDawTogglePlay (DawBridge& bridge, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

/** "dawSeek" and "vexlo.seekTo", two names of one seek: argument 0 in seconds (0 when absent). */
void handleDawSeek (DawBridge& bridge, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
void handleSeekTo (DawBridge& bridge, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

/** "vexlo.setRange": a selection from argument 0 to argument 1 in seconds, passed on as given. */
void handleSetRange (DawBridge& bridge, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

/** "vexlo.clearRange": an empty selection at the position the host last reported. */
void handleClearRange (DawBridge& bridge, VexloProcessor& processor, const juce::Array<juce::var>& args,
                       NativeFunctionCompletion completion);

/** "vexlo.toggleLoop": loop playback on or off (off when absent). */
void handleToggleLoop (DawBridge& bridge, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

} // namespace vexlo
