/*
 * Opens or creates the lock file and retries a non-blocking exclusive flock every 20 ms until
 * taken or timed out; only a taken lock keeps its descriptor, and closing it in the destructor
 * releases the lock.
 */
#include "MachineWideLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

MachineWideLock::MachineWideLock (const juce::File& lockFile, int timeoutMs)
{
    const auto handle = open (lockFile.getFullPathName().toRawUTF8(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);

    if (handle < 0)
        return;

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (flock (handle, LOCK_EX | LOCK_NB) != 0)
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
        {
            close (handle);
            return;
        }

        juce::Thread::sleep (20);
    }

    fd = handle;
}

MachineWideLock::~MachineWideLock()
{
    if (fd >= 0)
        close (fd); // releases the lock
}
