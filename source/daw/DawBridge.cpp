#include "daw/DawBridge.h"

#include <thread>
#include <utility>

namespace vexlo
{

DawBridge::DawBridge (SharedPlaybackState& state, std::unique_ptr<DawAdapter> adapterToUse)
    : juce::Thread ("DawBridge"),
      sharedState (&state),
      adapter (std::move (adapterToUse))
{
}

DawBridge::~DawBridge()
{
    stop();

    // A task still running uses this bridge and its adapter, so they may not go before it has
    // finished: a cancelled transfer or DAW call ends at once. The host's bounded shutdown goes
    // through destroy(), which hands a bridge whose task ignores its stop to a thread of its own.
    waitForThreadToExit (-1);
}

void DawBridge::destroy (std::unique_ptr<DawBridge> bridge)
{
    if (bridge == nullptr)
        return;

    bridge->stop();

    if (bridge->waitForThreadToExit (shutdownWaitMs))
        return;

    // Never reached by our own tasks, which all end on a stop: one that has not is left to finish
    // and the bridge it uses goes only after it. The host's thread does not wait for it.
    std::thread ([orphan = std::move (bridge)] { orphan->waitForThreadToExit (-1); }).detach();
}

juce::var DawBridge::parseJsonReply (const std::string& body)
{
    if (body.empty())
        return {};

    return juce::JSON::parse (juce::String::fromUTF8 (body.data(), static_cast<int> (body.size())));
}

void DawBridge::post (Task task)
{
    {
        const juce::ScopedLock sl (tasksLock);
        tasks.push_back (std::move (task));
    }

    startIfNeeded();
    wakeEvent.signal();
}

void DawBridge::startIfNeeded()
{
    auto mustLaunch = false;

    {
        const juce::ScopedLock sl (tasksLock);

        // A worker that is still finishing the task a stop interrupted goes on with the queue.
        stopRequested = false;
        mustLaunch = ! std::exchange (workerLive, true);
    }

    if (mustLaunch)
        launchWorker();
}

void DawBridge::launchWorker()
{
    // A worker that has just decided to leave may still be on its last few instructions (the
    // thread handle goes only after run returns); that takes microseconds, not a task.
    if (startThread() || (waitForThreadToExit (100) && startThread()))
        return;

    // Left for the next post or preparation to try again; the queue keeps the tasks.
    const juce::ScopedLock sl (tasksLock);
    workerLive = false;
}

void DawBridge::stop()
{
    std::deque<Task> dropped;

    {
        const juce::ScopedLock sl (tasksLock);

        if (! workerLive)
            return;

        stopRequested = true;
        taskCancelled = true;
        dropped.swap (tasks);
    }

    {
        const juce::ScopedLock sl (cancelLock);

        if (cancelAction != nullptr)
            cancelAction();
    }

    // Closing the connection wakes a task that is blocked waiting for the DAW's reply.
    adapter->disconnect();
    wakeEvent.signal();

    // Never killed by force: a killed worker could leave the queue's lock held or the adapter
    // half-written. One that is still busy finishes its task and then leaves the loop.
    waitForThreadToExit (500);

    // Unanswered; their completions are released outside the lock, oldest first.
    while (! dropped.empty())
        dropped.pop_front();
}

DawBridge::ScopedCancelAction::ScopedCancelAction (DawBridge& bridgeToUse, std::function<void()> action)
    : bridge (bridgeToUse)
{
    const juce::ScopedLock sl (bridge.cancelLock);
    bridge.cancelAction = std::move (action);

    // A stop that set the flag before this existed did not see the action.
    if (bridge.taskShouldStop())
        bridge.cancelAction();
}

DawBridge::ScopedCancelAction::~ScopedCancelAction()
{
    const juce::ScopedLock sl (bridge.cancelLock);
    bridge.cancelAction = nullptr;
}

void DawBridge::run()
{
    for (;;)
    {
        Task task;
        bool taken = false;

        {
            const juce::ScopedLock sl (tasksLock);

            if (stopRequested)
            {
                workerLive = false;
                return;
            }

            if (! tasks.empty())
            {
                task = std::move (tasks.front());
                tasks.pop_front();
                taken = true;
                taskCancelled = false;
            }
        }

        ensureConnected();

        if (! taken)
            wakeEvent.wait (5000);
        else if (task)
            task();
    }
}

void DawBridge::ensureConnected()
{
    if (adapter->isConnected())
        return;

    const auto now = juce::Time::currentTimeMillis();

    if (now - lastConnectAttemptMs < 2000)
        return;

    // A stop has begun: connecting now would undo its disconnect.
    if (stopRequested)
        return;

    lastConnectAttemptMs = now;
    adapter->connect();
}

} // namespace vexlo
