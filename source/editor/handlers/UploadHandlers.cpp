/*
 * Checks the page's request to upload one byte range of a file, and passes file clean-up to the
 * DAW bridge. A valid block is forwarded with all its figures, and the bridge's reply goes to the
 * page unchanged.
 */
#include "editor/handlers/UploadHandlers.h"

#include "daw/DawBridge.h"
#include "editor/handlers/HandlerArguments.h"
#include "editor/handlers/HandlerReplies.h"

namespace vexlo
{

void handleUploadBlock (DawBridge& bridge, const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
{
    // A call without an argument is reported as "missing args". An argument that is not an object
    // is reported as "bad args".
    if (! arguments::has (args, 0))
    {
        completion (makeErrorReply ("missing args"));
        return;
    }

    const auto* block = args.getReference (0).getDynamicObject();

    if (block == nullptr)
    {
        completion (makeErrorReply ("bad args"));
        return;
    }

    const auto tempPath = block->getProperty ("tempPath").toString();
    // Missing numeric keys become 0 through toInt64. Out-of-range numbers saturate rather than
    // wrap.
    const auto offset = arguments::toInt64 (block->getProperty ("offset"));
    const auto length = arguments::toInt64 (block->getProperty ("length"));
    const auto url = block->getProperty ("url").toString();
    const auto partNumber = arguments::toInt (block->getProperty ("partNumber"));
    const auto cumulativeBefore = arguments::toInt64 (block->getProperty ("cumulativeBefore"));
    const auto totalBytes = arguments::toInt64 (block->getProperty ("totalBytes"));

    // Only the path, URL and length are checked here. The offset, part number and totals go to the
    // bridge as they were read.
    if (tempPath.isEmpty() || url.isEmpty() || length <= 0)
    {
        completion (makeErrorReply ("bad args"));
        return;
    }

    bridge.uploadBlock (tempPath, offset, length, url, partNumber, cumulativeBefore, totalBytes,
                        makeForwardingCompletion (std::move (completion)));
}

void handleCleanupTemp (DawBridge& bridge, const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
{
    // A missing argument is passed on as an empty path, and the bridge decides what that means.
    bridge.cleanupTemp (arguments::text (args, 0), makeForwardingCompletion (std::move (completion)));
}

} // namespace vexlo
