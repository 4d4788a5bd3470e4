#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace vexlo
{

/** Threads that a stop may not wait for any longer, left to finish on their own.

    JUCE's own stops kill a thread that outlives their time-out (Thread::stopThread with a
    time-out, ThreadPool's destructor, TimeSliceThread's destructor). A thread killed in the
    middle of its work leaves its locks held and its objects half changed, and a thread still
    inside this module's code when the host unloads the module jumps into unmapped memory; both
    end the host. So no thread of ours is killed: a stop tells it to leave and waits a bounded
    time, and one that has not left by then is handed over here, with whatever it uses, and
    finishes by itself.

    While any work runs here the module must stay mapped, so the first lingering thread pins the
    module in the process for good (a host that loads the plug-in again gets the same copy; the
    code of a module that is never unloaded costs nothing more). The count lets tests and the
    soak wait for the last one to leave.
*/
struct LingeringThreads
{
    /** Runs `work` on a detached thread of its own; the module stays loaded while it runs. */
    static void run (std::function<void()> work);

    /** Tells `thread` to leave, wakes it, and waits up to `waitMs` for it. A thread that has not
        left by then is handed to a lingering thread that waits for it and deletes it, then
        releases `holding` (what the thread still uses). Never kills. Returns true when the
        thread had left within the wait.
    */
    static bool stop (std::unique_ptr<juce::Thread> thread, int waitMs, std::shared_ptr<void> holding = {});

    /** Tells `thread` to leave, wakes it, and waits for it without a time limit: for a thread
        whose work ends promptly once told, where JUCE's stopThread would kill it after a
        time-out that a starved machine can exceed.
    */
    static void stopAndJoin (juce::Thread& thread);

    /** Lingering threads that have not finished yet. */
    static int count() noexcept;

    /** Waits up to `timeoutMs` for every lingering thread to finish; true when none is left. */
    static bool waitForAll (int timeoutMs);

    /** Keeps this module loaded until the process ends; true once that is so. Idempotent. */
    static bool pinModule();
};

} // namespace vexlo
