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

    // The export folder goes once it is empty, also when this file was already gone; the next
    // export makes it again.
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
