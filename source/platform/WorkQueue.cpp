/*
 * Runs queued functions in order on one thread. The queue, its lock and the closed flag live in a
 * State that the queue and its worker share, so the worker can keep using them after finish()
 * hands the thread off and the queue is gone. add pushes work and notifies the worker. stop and
 * finish set closed, after which add drops new work.
 */
#include "platform/WorkQueue.h"

#include "platform/ThreadStops.h"

#include <deque>
#include <mutex>

namespace vexlo
{

// Shared with the thread, which may outlive the queue after finish().
struct WorkQueue::State
{
    std::mutex lock;
    std::deque<std::function<void()>> queue; // guarded by lock
    bool closed = false;                     // guarded by lock

    std::function<void()> next()
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (queue.empty())
            return {};

        auto work = std::move (queue.front());
        queue.pop_front();
        return work;
    }
};

class WorkQueue::Worker : public juce::Thread
{
public:
    Worker (std::shared_ptr<State> s, const juce::String& name) : juce::Thread (name), state (std::move (s)) {}

    void run() override
    {
        for (;;)
        {
            // Work runs outside the lock, so add and clear can run meanwhile. The exit flag is
            // checked only once the queue is empty, so after finish() every queued item still
            // runs, while stop() empties the queue first.
            if (auto work = state->next())
                work();
            else if (threadShouldExit())
                return;
            else
                wait (-1); // add, stop and finish notify
        }
    }

private:
    std::shared_ptr<State> state;
};

WorkQueue::WorkQueue (const juce::String& threadName)
    : state (std::make_shared<State>()),
      worker (std::make_unique<Worker> (state, threadName))
{
    worker->startThread();
}

WorkQueue::~WorkQueue()
{
    stop();
}

void WorkQueue::add (std::function<void()> work)
{
    {
        const std::lock_guard<std::mutex> guard (state->lock);

        if (state->closed)
            return;

        state->queue.push_back (std::move (work));
    }

    if (worker != nullptr)
        worker->notify();
}

void WorkQueue::clear()
{
    // dropped is declared before guard, so the lock is released before the dropped functions, and
    // whatever they captured, are destroyed.
    std::deque<std::function<void()>> dropped;

    const std::lock_guard<std::mutex> guard (state->lock);
    dropped.swap (state->queue);
}

void WorkQueue::stop()
{
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        state->closed = true;
        state->queue.clear();
    }

    if (worker != nullptr)
        ThreadStops::stopAndJoin (*worker);
}

bool WorkQueue::finish (int waitMs)
{
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        state->closed = true;
    }

    // After this, worker is null, so add only queues and the destructor's stop() skips the join.
    return ThreadStops::stop (std::move (worker), waitMs, state);
}

} // namespace vexlo
