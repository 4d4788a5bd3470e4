#pragma once

#include <juce_core/juce_core.h>

/** An exclusive lock that every process on the machine sees, held for the object's lifetime
    (a flock on the named file, which the system releases if the process dies).
*/
class MachineWideLock
{
public:
    /** Waits up to the time-out for the lock; isHeld() tells whether it was taken. */
    MachineWideLock (const juce::File& lockFile, int timeoutMs);
    ~MachineWideLock();

    bool isHeld() const noexcept { return fd >= 0; }

private:
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (MachineWideLock)
};
