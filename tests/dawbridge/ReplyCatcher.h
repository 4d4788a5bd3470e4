#pragma once

#include "JucePrinters.h"

#include "platform/webview/NativeFunction.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace vexlo::test
{

/** Collects the answers of worker tasks: how many came, the last one, and on which thread. */
class ReplyCatcher
{
public:
    /** A completion that records into this catcher; it may outlive the catcher. */
    NativeFunctionCompletion completion() const
    {
        return [state = state] (juce::var reply)
        {
            {
                const juce::ScopedLock sl (state->lock);
                state->replies.add (reply);
                state->threads.add (juce::Thread::getCurrentThreadId());
            }

            state->arrived.signal();
        };
    }

    /** Waits until at least count answers have come; false on time-out. */
    bool waitFor (int count, int timeoutMs = 10000) const
    {
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

        while (size() < count)
        {
            const auto now = juce::Time::getMillisecondCounter();

            if (now >= deadline)
                return false;

            state->arrived.wait (static_cast<int> (deadline - now));
        }

        return true;
    }

    /** The only answer: waits for it. */
    juce::var reply (int timeoutMs = 10000) const
    {
        return waitFor (1, timeoutMs) ? at (0) : juce::var();
    }

    int size() const
    {
        const juce::ScopedLock sl (state->lock);
        return state->replies.size();
    }

    juce::var at (int index) const
    {
        const juce::ScopedLock sl (state->lock);
        return state->replies[index];
    }

    juce::Thread::ThreadID threadOf (int index) const
    {
        const juce::ScopedLock sl (state->lock);
        return state->threads[index];
    }

private:
    struct State
    {
        juce::CriticalSection lock;
        juce::Array<juce::var> replies;
        juce::Array<juce::Thread::ThreadID> threads;
        juce::WaitableEvent arrived;
    };

    std::shared_ptr<State> state = std::make_shared<State>();
};

/** The reply's keys in the order the page sees them. */
inline juce::StringArray keysOf (const juce::var& reply)
{
    juce::StringArray keys;

    if (auto* object = reply.getDynamicObject())
        for (const auto& property : object->getProperties())
            keys.add (property.name.toString());

    return keys;
}

} // namespace vexlo::test
