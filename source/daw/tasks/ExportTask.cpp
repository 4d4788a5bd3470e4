/*
 * Runs one export on the task thread. It checks the connection, picks the bounce folder, snapshots
 * it, sends the export-mix body, then finds and measures the written file. After a failure, the
 * folder is removed when it is an empty sub-folder of the bounce's own. The reply carries either
 * an error with a "kind" or the file's path, size and duration.
 */
#include "daw/tasks/ExportTask.h"

#include "daw/DawBridge.h"
#include "daw/tasks/BounceDiscovery.h"
#include "daw/tasks/BounceRequest.h"
#include "daw/tasks/BouncedAudio.h"
#include "daw/tasks/ExportFolder.h"
#include "daw/tasks/ExportTokens.h"
#include "daw/tasks/TaskReplies.h"

namespace vexlo
{

void ExportTask::operator()() const
{
    // The completion is called once, with whatever bounce returns.
    completion (bounce());
}

juce::var ExportTask::bounce() const
{
    auto& daw = context->getAdapter();

    if (! daw.isConnected())
        return failureReply ("Pro Tools not connected");

    // A folder that cannot be made shows up below as a bounce whose file was not found.
    const juce::File requested (request.directory);
    const auto folder = makeBounceFolder (requested);

    // Must come before exportMix: every path listed here counts as old to findBouncedFile.
    const auto snapshot = listFolderFiles (folder);
    const auto body = juce::JSON::toString (makeBounceRequest (request, folder));
    // The range's length, e.g. 10 to 25 s gives 15. It is 0 when no range is sent, by the same
    // test makeBounceRequest applies.
    const auto length = request.endSeconds > request.startSeconds ? request.endSeconds - request.startSeconds : 0.0;
    const auto result = daw.exportMix (body.toStdString(), length);

    if (! result.ok)
    {
        removeEmptyBounceFolder (requested, folder);
        return failureReply (fromUtf8 (result.error));
    }

    // The extension is the bare word, e.g. "aif" for an AIFF request, and the requested file name
    // serves as a prefix.
    const auto file = findBouncedFile (folder, snapshot, extensionForFileType (request.fileType), request.fileName);

    if (! file.existsAsFile())
    {
        removeEmptyBounceFolder (requested, folder);

        // Pro Tools reports an MP3 bounce as done even when it lacks the codec's licence.
        if (isMp3 (request.fileType))
            return TaskReply().set ("ok", false)
                              .set ("error", juce::String::fromUTF8 ("Pro Tools could not write the MP3 file. This usually means the MP3 codec "
                                                                     "license isn't activated. Try exporting as WAV or AIFF instead \xe2\x80\x94 "
                                                                     "Vexlo will transcode for you."))
                              .set ("kind", "mp3_no_license")
                              .value;

        return TaskReply().set ("ok", false)
                          .set ("error", "Bounce completed but no output file was found in " + requested.getFullPathName())
                          .set ("kind", "no_output")
                          .value;
    }

    // Measuring before the size settles could read a partial file. A stop only ends the wait; the
    // duration is still read.
    waitForStableSize (file, [this] { return context->taskShouldStop(); });
    const auto duration = audioDurationSeconds (file);

    // The size is read after the wait, so it reflects the settled file.
    return TaskReply().set ("ok", true)
                      .set ("tempPath", file.getFullPathName())
                      .set ("size", file.getSize())
                      .set ("durationSec", duration)
                      .value;
}

void DawBridge::exportFromDaw (ExportRequest request, NativeFunctionCompletion completion)
{
    post (ExportTask { context, std::move (completion), std::move (request) });
}

} // namespace vexlo
