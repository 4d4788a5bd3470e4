/*
 * Shares a cancel flag and a one-slot cancel action between the worker's running task and a
 * stopping thread. cancelLock keeps the running of the action and its replacement from
 * overlapping.
 */
#include "daw/DawTaskContext.h"

namespace vexlo
{

DawTaskContext::DawTaskContext (std::unique_ptr<DawAdapter> adapterToUse, std::shared_ptr<UploadProgress> uploadToCount)
    : adapter (std::move (adapterToUse)), upload (std::move (uploadToCount))
{
}

void DawTaskContext::cancelTask()
{
    // Set before taking the lock, so an action registered in the meantime sees the flag in its own
    // constructor.
    cancelled = true;

    const juce::ScopedLock sl (cancelLock);

    if (cancelAction != nullptr)
        cancelAction();
}

DawTaskContext::ScopedCancelAction::ScopedCancelAction (DawTaskContext& contextToUse, std::function<void()> action)
    : context (contextToUse)
{
    const juce::ScopedLock sl (context.cancelLock);
    context.cancelAction = std::move (action);

    // A stop that set the flag before this existed did not see the action.
    if (context.taskShouldStop())
        context.cancelAction();
}

DawTaskContext::ScopedCancelAction::~ScopedCancelAction()
{
    const juce::ScopedLock sl (context.cancelLock);
    // Taking the lock here waits for an action the stopping thread is running, so the task may
    // then free what that action uses.
    context.cancelAction = nullptr;
}

} // namespace vexlo
