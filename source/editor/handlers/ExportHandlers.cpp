/*
 * Turns the page's export arguments into an ExportRequest and passes it to the DAW bridge.
 * makeExportRequest reads the object in argument 0 and then fills in a default for each empty text
 * and for a zero bit depth. handleExportFromDaw forwards the bridge's reply to the page unchanged.
 */
#include "editor/handlers/ExportHandlers.h"

#include "daw/DawBridge.h"
#include "editor/handlers/HandlerArguments.h"
#include "editor/handlers/HandlerReplies.h"

namespace vexlo
{

ExportRequest makeExportRequest (const juce::Array<juce::var>& args)
{
    ExportRequest request;

    // Any argument that is not an object, or no argument at all, leaves every field at its
    // starting value, so only the defaults below apply.
    if (const auto* object = arguments::has (args, 0) ? args.getReference (0).getDynamicObject() : nullptr)
    {
        // A key that is missing still replaces the starting value, so an object without
        // "endSeconds" asks for 0, not -1; both mean "no range" to the export.
        request.fileType = object->getProperty ("fileType").toString();
        // Goes through toInt, so an out-of-range number saturates. For example, 1e12 becomes the
        // largest int instead of wrapping.
        request.bitDepth = arguments::toInt (object->getProperty ("bitDepth"));
        // A zero sample rate gets no default here, unlike the bit depth, and stays 0.
        request.sampleRate = arguments::toInt (object->getProperty ("sampleRate"));
        request.startSeconds = static_cast<double> (object->getProperty ("startSeconds"));
        request.endSeconds = static_cast<double> (object->getProperty ("endSeconds"));
        request.fileName = object->getProperty ("fileName").toString();
        request.directory = object->getProperty ("directory").toString();

        // Unlike the other keys, "offline" is only assigned when present, so a missing key keeps
        // the request's own starting value.
        if (object->hasProperty ("offline"))
            request.offline = static_cast<bool> (object->getProperty ("offline"));
    }

    if (request.fileType.isEmpty())
        request.fileType = "wav";

    // Only exactly 0 is replaced. For example, 16 stays 16 and 0 becomes 24.
    if (request.bitDepth == 0)
        request.bitDepth = 24;

    if (request.fileName.isEmpty())
        request.fileName = "vexlo_export";

    if (request.directory.isEmpty())
        request.directory = getDefaultExportFolder().getFullPathName();

    return request;
}

void handleExportFromDaw (DawBridge& bridge, const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
{
    // The request is built here on the calling thread. The bridge receives it together with a
    // completion that passes its reply straight through.
    bridge.exportFromDaw (makeExportRequest (args), makeForwardingCompletion (std::move (completion)));
}

} // namespace vexlo
