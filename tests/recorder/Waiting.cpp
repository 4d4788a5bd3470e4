/*
 * Both waits share waitWith, which checks the condition, gives up at a deadline taken from JUCE's
 * millisecond counter, and otherwise runs one step: a 5 ms sleep, or one dispatched message (a 2
 * ms sleep when none is pending).
 */
#include "Waiting.h"

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own single step of the message loop (what runDispatchLoopUntil calls).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
bool waitWith (const std::function<bool()>& condition, int timeoutMs, const std::function<void()>& step)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // A condition that already holds returns true at once, even with a timeout of zero.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        step();
    }

    return true;
}
} // namespace

bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    return waitWith (condition, timeoutMs, [] { juce::Thread::sleep (5); });
}

bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs)
{
    return waitWith (condition, timeoutMs, []
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    });
}
