#include "daw/DawBridge.h"

#include "platform/LingeringThreads.h"

#include <chrono>
#include <thread>
#include <utility>

namespace vexlo
{

DawBridge::DawBridge (SharedPlaybackState& state, std::unique_ptr<DawAdapter> adapterToUse)
    : juce::Thread ("DawBridge"),
      sharedState (&state),
      context (std::make_shared<DawTaskContext> (std::move (adapterToUse), state.upload))
{
    workerLeft.signal();
}

DawBridge::~DawBridge()
{
    stop();

    // The worker runs this bridge's loop, so the bridge may not go before it has left: every
    // wait of a task or of a connect ends at once on the stop. The host's bounded shutdown goes
    // through destroy().
    waitForThreadToExit (-1);
}

void DawBridge::destroy (std::unique_ptr<DawBridge> bridge)
{
    if (bridge == nullptr)
        return;

    bridge->stop();

    // One deadline for every step: the wait for the worker to leave its loop, and the moments
    // its thread then takes to end, are yielded for rather than slept in steps of milliseconds.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds (shutdownWaitMs);

    if (bridge->workerLeft.wait (shutdownWaitMs))
        while (bridge->isThreadRunning() && Clock::now() < deadline)
            std::this_thread::yield();

    if (! bridge->isThreadRunning())
        return;

    // Never reached by our own tasks, which all end on a stop: one that has not is left to
    // finish with the context it shares, and the bridge whose loop it runs goes only after it.
    LingeringThreads::run ([orphan = std::shared_ptr<DawBridge> (std::move (bridge))] { orphan->waitForThreadToExit (-1); });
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

        // A worker that is still finishing the task a stop interrupted goes on with the queue,
        // and its connects and commands reach the DAW again.
        if (stopRequested.exchange (false))
            context->getAdapter().resume();

        mustLaunch = ! std::exchange (workerLive, true);
        workerLeft.reset();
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
    workerLeft.signal();
}

void DawBridge::stop()
{
    std::deque<Task> dropped;

    {
        const juce::ScopedLock sl (tasksLock);

        if (! workerLive)
            return;

        stopRequested = true;
        dropped.swap (tasks);

        // Under the lock, so that a post that takes the stop back resumes the adapter after
        // this, never before, and the task it lets run is not the one told to give up. Whatever
        // the worker waits for on the DAW ends now, also a connect that has not begun yet; a
        // transfer the task is blocked in is cancelled.
        context->getAdapter().stop();
        context->cancelTask();
    }

    wakeEvent.signal();

    // Unanswered; their completions are released outside the lock, oldest first. The worker
    // is not waited for: it leaves by itself within moments, and is never killed.
    while (! dropped.empty())
        dropped.pop_front();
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
                workerLeft.signal();
                return;
            }

            if (! tasks.empty())
            {
                task = std::move (tasks.front());
                tasks.pop_front();
                taken = true;
                context->beginTask();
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
    auto& adapter = context->getAdapter();

    if (adapter.isConnected())
        return;

    const auto now = juce::Time::currentTimeMillis();

    // The spacing keeps a DAW that is not there from being asked over and over; a connection
    // the DAW closed (an idle server's GOAWAY, a restart) is replaced at once.
    if (lastConnectFailed && now - lastConnectAttemptMs < 2000)
        return;

    // A stop has begun: the adapter would refuse anyway. One that lands from here on, also
    // in the middle of the connect, ends it at once.
    if (stopRequested)
        return;

    lastConnectAttemptMs = now;
    lastConnectFailed = ! adapter.connect();
}

} // namespace vexlo
