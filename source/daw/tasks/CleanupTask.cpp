#include "daw/tasks/CleanupTask.h"

#include "daw/DawBridge.h"
#include "daw/tasks/ExportFolder.h"
#include "daw/tasks/TaskReplies.h"

namespace vexlo
{

void CleanupTask::operator()() const
{
    const juce::File file (path);
    auto deleted = false;

    if (path.isNotEmpty() && file.existsAsFile())
        deleted = file.deleteFile();

    // The export folder goes once it is empty, also when this file was already gone; the next
    // export makes it again.
    removeFolderIfEmpty (file.getParentDirectory());

    auto& progress = context->getUploadProgress();
    progress.uploadedBytes = 0;
    progress.uploadTotalBytes = 0;

    completion (TaskReply().set ("ok", deleted).value);
}

void DawBridge::cleanupTemp (juce::String path, NativeFunctionCompletion completion)
{
    post (CleanupTask { context, std::move (completion), std::move (path) });
}

} // namespace vexlo
