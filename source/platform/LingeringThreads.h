#pragma once

#include <functional>

namespace vexlo
{

/** Work that a stop may not wait for any longer, left to finish on a thread of its own.

    JUCE's own stops kill a thread that outlives their time-out (Thread::stopThread with a
    time-out, ThreadPool's destructor, TimeSliceThread's destructor). A thread killed in the
    middle of its work leaves its locks held and its objects half changed, and a thread still
    inside this module's code when the host unloads the module jumps into unmapped memory; both
    end the host. So no thread of ours is killed: a stop tells it to leave and waits a bounded
    time, and one that has not left by then is handed over here, with whatever it uses, and
    finishes by itself (ThreadStops does this for JUCE's threads).

    While any work runs here the module must stay mapped, so the first lingering thread pins the
    module in the process for good (a host that loads the plug-in again gets the same copy; the
    code of a module that is never unloaded costs nothing more). The count lets tests and the
    soak wait for the last one to leave.

    Needs nothing of JUCE, so that code built without it (the HTTP/2 client) can use it too.
*/
struct LingeringThreads
{
    /** Runs `work` on a detached thread of its own; the module stays loaded while it runs. The
        work must hold everything it uses.
    */
    static void run (std::function<void()> work);

    /** Lingering threads that have not finished yet. */
    static int count() noexcept;

    /** Waits up to `timeoutMs` for every lingering thread to finish; true when none is left. */
    static bool waitForAll (int timeoutMs);

    /** Keeps this module loaded until the process ends; true once that is so. Idempotent. */
    static bool pinModule();
};

} // namespace vexlo
