#pragma once

#include "daw/DawAdapter.h"
#include "platform/webview/NativeFunction.h"
#include "processor/SharedPlaybackState.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexlo
{

class ProToolsAdapter;

/** The plug-in's one background worker for everything the page asks of the DAW and of the
    network. Each operation packs its request into a task and posts it; the worker runs the
    tasks one at a time in posting order, and each task answers through its completion exactly
    once, on the worker thread. The adapter is connected lazily, at most once every 2000 ms.

    The operations, post and stop are called on the message thread; startIfNeeded on the
    host's thread in prepareToPlay. None of them ever waits for a running task: a worker that a
    stop left finishing its task is simply kept on when new work arrives. Everything else runs
    on the worker.
*/
class DawBridge : public juce::Thread
{
public:
    using Task = std::function<void()>;

    /** A bridge that drives Pro Tools on this machine. Neither starts the thread nor connects. */
    explicit DawBridge (SharedPlaybackState& state);

    /** A bridge over the given adapter; the same as above otherwise. */
    DawBridge (SharedPlaybackState& state, std::unique_ptr<DawAdapter> adapterToUse);

    /** Stops the worker, then waits for it to leave: a task ends at once on a stop. Where a
        bound is needed even for a task that ignores its stop, use destroy().
    */
    ~DawBridge() override;

    /** How long destroy waits, after stop, for a task that is still running. */
    static constexpr int shutdownWaitMs = 2000;

    /** Stops the bridge's worker and frees the bridge without ever waiting longer than stop and
        shutdownWaitMs allow. A worker still inside a task after that has ignored its stop; it is
        left to finish that task, and the bridge is freed by a thread of its own once it has.
    */
    static void destroy (std::unique_ptr<DawBridge> bridge);

    /** A Pro Tools adapter for the loopback host's scripting service, not yet connected. */
    static std::unique_ptr<ProToolsAdapter> makeProToolsAdapter();

    /** A reply body as JSON: void for an empty or unparsable text. */
    static juce::var parseJsonReply (const std::string& body);

    /** Queues a task and wakes the worker, starting it when it is not running. A stop whose
        worker is still finishing its last task is taken back: that worker goes on with the queue.
    */
    void post (Task task);

    /** Starts the worker when it is not running, or keeps on a worker that a stop left
        finishing its last task; never waits for it.
    */
    void startIfNeeded();

    /** Stops the worker and drops the queued tasks without answering them. The task that is
        running is told to give up: the adapter is disconnected, which wakes a task blocked on
        the DAW, the task's ScopedCancelAction ends its transfer, and a wait on a file sees
        taskShouldStop(). A worker that is still inside a task after 500 ms is left to finish
        that task on its own and is never killed.
    */
    void stop();

    /** True once a stop has asked the running task to give up; a task polls it where it waits
        on the network or on a file. Safe to call on any thread.
    */
    bool taskShouldStop() const noexcept    { return taskCancelled.load(); }

    /** While it exists, a stop also runs its action on the stopping thread, to end at once a
        blocking call of the running task (its transfer's cancel), and a stop that came before
        runs it at once. Made and destroyed by a task on the worker; its destruction waits for
        an action that is running.
    */
    class ScopedCancelAction
    {
    public:
        ScopedCancelAction (DawBridge& bridgeToUse, std::function<void()> action);
        ~ScopedCancelAction();

    private:
        DawBridge& bridge;

        JUCE_DECLARE_NON_COPYABLE (ScopedCancelAction)
    };

    //==============================================================================
    void getSessionName (NativeFunctionCompletion completion);
    void getStatus (NativeFunctionCompletion completion);
    void getTransportPosition (NativeFunctionCompletion completion);
    void togglePlay (NativeFunctionCompletion completion);
    void seek (double seconds, NativeFunctionCompletion completion);

    /** The host's play-head position is read now, as the play start of the selection. */
    void setRange (double startSeconds, double endSeconds, NativeFunctionCompletion completion);
    void setLoop (bool enabled, NativeFunctionCompletion completion);

    void listMarkers (NativeFunctionCompletion completion);
    void createMarker (DawMarker marker, NativeFunctionCompletion completion);
    void clearMarkers (std::vector<int> numbers, NativeFunctionCompletion completion);

    void exportFromDaw (ExportRequest request, NativeFunctionCompletion completion);

    void uploadBlock (juce::String tempPath, juce::int64 offset, juce::int64 length, juce::String url,
                      int partNumber, juce::int64 cumulativeBefore, juce::int64 totalBytes,
                      NativeFunctionCompletion completion);
    void cleanupTemp (juce::String path, NativeFunctionCompletion completion);

private:
    friend struct ExportTask;
    friend struct UploadTask;
    friend struct CleanupTask;

    void run() override;
    void ensureConnected();
    void launchWorker();

    SharedPlaybackState* sharedState;
    std::unique_ptr<DawAdapter> adapter;
    std::deque<Task> tasks;
    juce::CriticalSection tasksLock;
    juce::WaitableEvent wakeEvent { false };
    juce::int64 lastConnectAttemptMs = 0;

    // Both change only under tasksLock. A worker is live from its launch until it has decided,
    // under the lock, to leave; a stop asks it to leave, a post or startIfNeeded takes that back.
    bool workerLive = false;
    std::atomic<bool> stopRequested { false };

    // Set by stop, cleared as the worker takes the next task: the running task should give up.
    std::atomic<bool> taskCancelled { false };

    // The running task's way to end a blocking call, run by stop.
    juce::CriticalSection cancelLock;
    std::function<void()> cancelAction; // guarded by cancelLock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DawBridge)
};

} // namespace vexlo
