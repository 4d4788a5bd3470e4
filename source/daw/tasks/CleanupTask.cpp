#include "daw/tasks/CleanupTask.h"

#include "daw/DawBridge.h"
#include "daw/tasks/TaskReplies.h"

namespace vexlo
{

void CleanupTask::operator()() const
{
    const juce::File file (path);
    auto deleted = false;

    if (path.isNotEmpty() && file.existsAsFile())
        deleted = file.deleteFile();

    // Also when nothing was deleted: a folder left behind by an earlier clean-up goes too.
    const auto folder = file.getParentDirectory();

    if (folder.isDirectory() && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") == 0)
        folder.deleteFile();

    auto* state = bridge->sharedState;
    state->uploadedBytes = 0;
    state->uploadTotalBytes = 0;

    completion (TaskReply().set ("ok", deleted).value);
}

void DawBridge::cleanupTemp (juce::String path, NativeFunctionCompletion completion)
{
    post (CleanupTask { this, std::move (completion), std::move (path) });
}

} // namespace vexlo
