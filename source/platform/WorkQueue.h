#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vexlo
{

/** One thread that runs queued work in order, a single-thread stand-in for juce::ThreadPool.

    JUCE's pool kills its threads when they have not left 500 ms after its destructor asked
    (a loaded machine can keep a thread from running that long), so our code could be cut off in
    the middle of its work. This queue's stop never kills: it drops the work not started yet,
    tells the thread to leave after the work it runs, and waits for it. The owner makes that
    work end promptly first (cancels its transfers), so the wait is short.
*/
class WorkQueue
{
public:
    explicit WorkQueue (const juce::String& threadName);

    /** Stops the queue (see stop). */
    ~WorkQueue();

    /** Queues work to run after everything queued before it. Ignored once stopped. */
    void add (std::function<void()> work);

    /** Drops the queued work that has not started; the running work goes on. */
    void clear();

    /** Drops the queued work and waits for the thread to leave after its running work. */
    void stop();

private:
    class Worker;

    std::mutex lock;
    std::deque<std::function<void()>> queue; // guarded by lock
    bool stopped = false;                    // guarded by lock
    std::unique_ptr<Worker> worker;

    std::function<void()> next();

    JUCE_DECLARE_NON_COPYABLE (WorkQueue)
};

} // namespace vexlo
