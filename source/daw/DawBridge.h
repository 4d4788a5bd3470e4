#pragma once

#include "daw/DawAdapter.h"
#include "platform/webview/NativeFunction.h"
#include "processor/SharedPlaybackState.h"

#include <juce_core/juce_core.h>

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
    host's thread in prepareToPlay. Everything else runs on the worker.
*/
class DawBridge : public juce::Thread
{
public:
    using Task = std::function<void()>;

    /** A bridge that drives Pro Tools on this machine. Neither starts the thread nor connects. */
    explicit DawBridge (SharedPlaybackState& state);

    /** A bridge over the given adapter; the same as above otherwise. */
    DawBridge (SharedPlaybackState& state, std::unique_ptr<DawAdapter> adapterToUse);

    ~DawBridge() override;

    /** A Pro Tools adapter for the loopback host's scripting service, not yet connected. */
    static std::unique_ptr<ProToolsAdapter> makeProToolsAdapter();

    /** A reply body as JSON: void for an empty or unparsable text. */
    static juce::var parseJsonReply (const std::string& body);

    /** Queues a task and wakes the worker, starting it when it is not running. */
    void post (Task task);

    /** Starts the worker when it is not running. */
    void startIfNeeded();

    /** Stops the worker and drops the queued tasks without answering them. The adapter is
        disconnected first, which wakes a task blocked on the DAW. A worker that is still inside
        a task after 500 ms is left to finish that task on its own and is never killed.
    */
    void stop();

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

    SharedPlaybackState* sharedState;
    std::unique_ptr<DawAdapter> adapter;
    std::deque<Task> tasks;
    juce::CriticalSection tasksLock;
    juce::WaitableEvent wakeEvent { false };
    juce::int64 lastConnectAttemptMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DawBridge)
};

} // namespace vexlo
