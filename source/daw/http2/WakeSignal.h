#pragma once

#include <atomic>

namespace vexlo::http2
{

/** A flag that a socket wait can watch beside its socket: while it is set, the wait ends at once.
    Set and cleared by whoever owns it, under that owner's lock; read by any thread.
*/
class WakeSignal
{
public:
    WakeSignal();
    ~WakeSignal();

    /** Sets the flag and wakes every wait that watches it; it stays set until clear(). */
    void signal();

    void clear();

    bool isSignalled() const noexcept    { return signalled.load(); }

    /** A descriptor that polls readable while the flag is set, or -1 where there is none: a wait
        then looks at the flag every few milliseconds instead.
    */
    int getPollHandle() const noexcept   { return readEnd; }

private:
    std::atomic<bool> signalled { false };
    int readEnd = -1;
    int writeEnd = -1;
};

} // namespace vexlo::http2
