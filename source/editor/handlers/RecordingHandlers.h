#pragma once

#include "platform/webview/NativeFunction.h"

class VexloProcessor;

namespace vexlo
{

/** "vexlo.recStart": starts recording the default input device; any argument is ignored. Answers
    when the device delivers audio or fails, within VexloAudioRecorder::startDeadlineMs.
*/
void handleRecStart (VexloProcessor& processor, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

/** "vexlo.recStop": ends the recording and answers with the whole WAV file as Base64. */
void handleRecStop (VexloProcessor& processor, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

/** "vexlo.recCancel": ends the recording and throws the file away. */
void handleRecCancel (VexloProcessor& processor, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

} // namespace vexlo
