#pragma once

#include "platform/webview/NativeFunction.h"

namespace vexlo
{

/** A new, empty reply object: the page sees its keys in the order they are set. */
juce::var makeReply();

/** {"ok": ok} */
juce::var makeOkReply (bool ok);

/** {"ok": false, "error": error} */
juce::var makeErrorReply (const juce::String& error);

/** Hands a worker's reply to the page unchanged. */
NativeFunctionCompletion makeForwardingCompletion (NativeFunctionCompletion pageCompletion);

} // namespace vexlo
