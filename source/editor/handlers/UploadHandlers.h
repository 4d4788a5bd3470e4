#pragma once

#include "platform/webview/NativeFunction.h"

namespace vexlo
{

class DawBridge;

/** "vexlo.uploadBlock": PUTs one block of a local file (typically a bounce) to the page's URL.
    A missing or unusable argument is answered at once.
*/
void handleUploadBlock (DawBridge& bridge, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

/** "vexlo.cleanupTemp": deletes the named file (and its folder once empty) and resets the
    upload progress.
*/
void handleCleanupTemp (DawBridge& bridge, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

} // namespace vexlo
