#include "platform/WorkQueue.h"

#include "platform/LingeringThreads.h"

namespace vexlo
{

class WorkQueue::Worker : public juce::Thread
{
public:
    Worker (WorkQueue& q, const juce::String& name) : juce::Thread (name), owner (q) {}

    void run() override
    {
        while (! threadShouldExit())
        {
            if (auto work = owner.next())
                work();
            else
                wait (-1); // add and stop notify
        }
    }

private:
    WorkQueue& owner;
};

WorkQueue::WorkQueue (const juce::String& threadName)
    : worker (std::make_unique<Worker> (*this, threadName))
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
        const std::lock_guard<std::mutex> guard (lock);

        if (stopped)
            return;

        queue.push_back (std::move (work));
    }

    worker->notify();
}

void WorkQueue::clear()
{
    std::deque<std::function<void()>> dropped;

    const std::lock_guard<std::mutex> guard (lock);
    dropped.swap (queue);
}

void WorkQueue::stop()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopped = true;
        queue.clear();
    }

    LingeringThreads::stopAndJoin (*worker);
}

std::function<void()> WorkQueue::next()
{
    const std::lock_guard<std::mutex> guard (lock);

    if (queue.empty() || worker->threadShouldExit())
        return {};

    auto work = std::move (queue.front());
    queue.pop_front();
    return work;
}

} // namespace vexlo
