#pragma once

#include "daw/DawAdapter.h"
#include "processor/SharedPlaybackState.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace vexlo
{

/** What a task of the DAW worker works with: the adapter, the upload counters and the flag
    that tells the running task to give up. The bridge and every task share it, so it lives as
    long as the last task, whatever frees the bridge or the processor meanwhile.
*/
class DawTaskContext
{
public:
    DawTaskContext (std::unique_ptr<DawAdapter> adapterToUse, std::shared_ptr<UploadProgress> uploadToCount);

    DawAdapter& getAdapter() const noexcept         { return *adapter; }
    UploadProgress& getUploadProgress() const noexcept   { return *upload; }

    /** True once a stop has asked the running task to give up; a task polls it where it waits
        on the network or on a file. Safe to call on any thread.
    */
    bool taskShouldStop() const noexcept            { return cancelled.load(); }

    /** Tells the running task to give up and runs its cancel action; the stopping thread. */
    void cancelTask();

    /** The worker takes the next task, which has not been told to give up. */
    void beginTask() noexcept                       { cancelled = false; }

    /** While it exists, a stop also runs its action on the stopping thread, to end at once a
        blocking call of the running task (its transfer's cancel), and a stop that came before
        runs it at once. Made and destroyed by a task on the worker; its destruction waits for
        an action that is running.
    */
    class ScopedCancelAction
    {
    public:
        ScopedCancelAction (DawTaskContext& contextToUse, std::function<void()> action);
        ~ScopedCancelAction();

    private:
        DawTaskContext& context;

        JUCE_DECLARE_NON_COPYABLE (ScopedCancelAction)
    };

private:
    const std::unique_ptr<DawAdapter> adapter;
    const std::shared_ptr<UploadProgress> upload;
    std::atomic<bool> cancelled { false };

    juce::CriticalSection cancelLock;
    std::function<void()> cancelAction; // guarded by cancelLock

    JUCE_DECLARE_NON_COPYABLE (DawTaskContext)
};

} // namespace vexlo
