#include "daw/DawBridge.h"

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

    // A worker that outlived the grace period of stop is still inside a task that uses this
    // bridge and its adapter, so they may not go before it has finished.
    waitForThreadToExit (-1);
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
    // A worker that a stop left finishing its last task has been told to exit and cannot be
    // told to stay: let it finish, then start a fresh one.
    if (isThreadRunning() && threadShouldExit())
        waitForThreadToExit (-1);

    if (! isThreadRunning())
        startThread();
}

void DawBridge::stop()
{
    if (! isThreadRunning())
        return;

    signalThreadShouldExit();

    // Closing the connection wakes a task that is blocked waiting for the DAW's reply.
    adapter->disconnect();
    wakeEvent.signal();

    // Never killed by force: a killed worker could leave the queue's lock held or the adapter
    // half-written. One that is still busy finishes its task and then leaves the loop.
    waitForThreadToExit (500);

    std::deque<Task> dropped;

    {
        const juce::ScopedLock sl (tasksLock);
        dropped.swap (tasks);
    }

    // Unanswered; their completions are released outside the lock, oldest first.
    while (! dropped.empty())
        dropped.pop_front();
}

void DawBridge::run()
{
    while (! threadShouldExit())
    {
        Task task;
        bool taken = false;

        {
            const juce::ScopedLock sl (tasksLock);

            if (! tasks.empty())
            {
                task = std::move (tasks.front());
                tasks.pop_front();
                taken = true;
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
    if (threadShouldExit())
        return;

    lastConnectAttemptMs = now;
    adapter->connect();
}

} // namespace vexlo
