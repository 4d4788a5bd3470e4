#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace vexlo
{

/** One thread that runs queued work in order, a single-thread stand-in for juce::ThreadPool.

    JUCE's pool kills its threads when they have not left 500 ms after its destructor asked
    (a loaded machine can keep a thread from running that long), so our code could be cut off in
    the middle of its work. This queue never kills its thread. stop() drops the work not started
    yet and waits for the running one, which its owner has made end first (cancelled its
    transfers); finish() lets the queued work run and waits only so long, then leaves the thread
    to finish on its own, for work that holds everything it uses.
*/
class WorkQueue
{
public:
    explicit WorkQueue (const juce::String& threadName);

    /** Stops the queue (see stop), unless finish() was called. */
    ~WorkQueue();

    /** Queues work to run after everything queued before it. Ignored once stopped. */
    void add (std::function<void()> work);

    /** Drops the queued work that has not started; the running work goes on. */
    void clear();

    /** Drops the queued work and waits for the thread to leave after its running work. */
    void stop();

    /** Takes no more work, lets the thread run what is queued and leave, and waits up to waitMs
        for it. A thread still busy then goes on by itself (LingeringThreads). True when it left.
    */
    bool finish (int waitMs);

private:
    struct State;
    class Worker;

    std::shared_ptr<State> state;
    std::unique_ptr<Worker> worker;

    JUCE_DECLARE_NON_COPYABLE (WorkQueue)
};

} // namespace vexlo
