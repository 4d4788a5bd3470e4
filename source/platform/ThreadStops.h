#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace vexlo
{

/** Ends JUCE threads of ours without ever killing one (see LingeringThreads). */
struct ThreadStops
{
    /** Tells `thread` to leave, wakes it, and waits for it without a time limit: for a thread
        whose work ends promptly once told, where JUCE's stopThread would kill it after a
        time-out that a starved machine can exceed.
    */
    static void stopAndJoin (juce::Thread& thread);

    /** Tells `thread` to leave, wakes it, and waits up to `waitMs` for it. A thread that has not
        left by then is handed to a lingering thread that waits for it and deletes it, then
        releases `holding` (what the thread still uses). True when it had left within the wait.
    */
    static bool stop (std::unique_ptr<juce::Thread> thread, int waitMs, std::shared_ptr<void> holding = {});

    /** Runs `work` on a thread of its own and waits up to `waitMs` for it. Work that has not
        finished by then goes on by itself; it must hold everything it uses. True when it
        finished within the wait.
    */
    static bool runWithin (const juce::String& threadName, std::function<void()> work, int waitMs);
};

} // namespace vexlo
