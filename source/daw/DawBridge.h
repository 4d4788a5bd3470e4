#pragma once

#include "daw/DawAdapter.h"
#include "daw/DawTaskContext.h"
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
    once, on the worker thread. The adapter is connected lazily: after a connect that failed
    the next comes no sooner than 2000 ms later, while a connection the DAW closed is replaced
    at once.

    The operations, post and stop are called on the message thread; startIfNeeded on the
    host's thread in prepareToPlay. None of them ever waits for a running task: a worker that a
    stop left finishing its task is simply kept on when new work arrives. Everything else runs
    on the worker.

    A task sees only the DawTaskContext (adapter, upload counters, stop flag), which it shares,
    never the bridge or the processor.
*/
class DawBridge : public juce::Thread
{
public:
    using Task = std::function<void()>;

    /** A bridge that drives Pro Tools on this machine. Neither starts the thread nor connects. */
    explicit DawBridge (SharedPlaybackState& state);

    /** A bridge over the given adapter; the same as above otherwise. */
    DawBridge (SharedPlaybackState& state, std::unique_ptr<DawAdapter> adapterToUse);

    /** Stops the worker, then waits for it to leave: a task ends at once on a stop. */
    ~DawBridge() override;

    /** How long destroy waits, after stop, for a worker to leave. Our tasks all leave within
        milliseconds of a stop, whatever they wait for; this only bounds one that would not.
    */
    static constexpr int shutdownWaitMs = 250;

    /** Stops the bridge's worker, waits the few milliseconds it takes to leave, and frees the
        bridge; in all at most shutdownWaitMs. A worker still inside a task then has ignored its
        stop; it is left to finish that task, and the bridge is freed by a thread of its own
        once it has.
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

    /** Stops the worker and drops the queued tasks without answering them; never waits for the
        worker. The task that is running is told to give up: the adapter is stopped, which ends
        at once whatever the task or the worker's connect waits for on the DAW (name lookup,
        connect, handshake, registration, a command's send or reply), the task's
        ScopedCancelAction ends its transfer, and a wait on a file sees taskShouldStop(). The
        worker then leaves by itself; it is never killed.
    */
    void stop();

    /** True once a stop has asked the running task to give up. Safe to call on any thread. */
    bool taskShouldStop() const noexcept    { return context->taskShouldStop(); }

    /** What the tasks work with; they hold it for as long as they run. */
    const std::shared_ptr<DawTaskContext>& getTaskContext() const noexcept   { return context; }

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
    void run() override;
    void ensureConnected();
    void launchWorker();

    SharedPlaybackState* sharedState;       // read on the message thread only, as a task is posted
    const std::shared_ptr<DawTaskContext> context;
    std::deque<Task> tasks;
    juce::CriticalSection tasksLock;
    juce::WaitableEvent wakeEvent { false };
    juce::int64 lastConnectAttemptMs = 0;
    bool lastConnectFailed = false;         // only a failed connect spaces the next one out

    // Both change only under tasksLock. A worker is live from its launch until it has decided,
    // under the lock, to leave; a stop asks it to leave, a post or startIfNeeded takes that back.
    bool workerLive = false;
    std::atomic<bool> stopRequested { false };

    // Signalled while no worker is live: destroy waits on it rather than polling the thread.
    juce::WaitableEvent workerLeft { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DawBridge)
};

} // namespace vexlo
