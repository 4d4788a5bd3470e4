/*
 * Ends threads without ever killing them: each call tells the thread to leave and wakes it, then
 * either waits with no limit or waits up to a limit. A thread still running after the limit is
 * handed to a lingering job that waits for it and then deletes it. runWithin wraps work in a
 * one-shot thread and reuses stop, so unfinished work goes on after the call returns.
 */
#include "platform/ThreadStops.h"

#include "platform/LingeringThreads.h"

namespace vexlo
{

namespace
{
    class WorkThread : public juce::Thread
    {
    public:
        WorkThread (const juce::String& name, std::function<void()> w) : juce::Thread (name), work (std::move (w)) {}
        // Clearing work here destroys what the function captured on this thread, before the thread
        // object is deleted.
        void run() override { work(); work = nullptr; }

    private:
        std::function<void()> work;
    };
} // namespace

void ThreadStops::stopAndJoin (juce::Thread& thread)
{
    thread.signalThreadShouldExit();
    thread.notify();
    thread.waitForThreadToExit (-1);
}

bool ThreadStops::stop (std::unique_ptr<juce::Thread> thread, int waitMs, std::shared_ptr<void> holding)
{
    if (thread == nullptr)
        return true;

    thread->signalThreadShouldExit();
    thread->notify();

    if (thread->waitForThreadToExit (waitMs))
        return true;

    // Shared so that the lingering thread can own it whether or not std::function copies.
    std::shared_ptr<juce::Thread> orphan (std::move (thread));

    LingeringThreads::run ([orphan, holding]() mutable
    {
        // The thread is deleted before holding is released, because it may still use what holding
        // keeps alive.
        orphan->waitForThreadToExit (-1);
        orphan.reset();
        holding.reset();
    });

    return false;
}

bool ThreadStops::runWithin (const juce::String& threadName, std::function<void()> work, int waitMs)
{
    auto thread = std::make_unique<WorkThread> (threadName, std::move (work));

    if (! thread->startThread())
        return false;

    return stop (std::move (thread), waitMs);
}

} // namespace vexlo
