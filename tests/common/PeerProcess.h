#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace vexlo::test
{

/** A peer program started for a test (ended with a parent-death signal should the test process
    die first): it announces the loopback port it listens on as
    "PORT <n>" on the first line of its standard output, and is ended by its process id.
*/
class PeerProcess
{
public:
    explicit PeerProcess (const juce::StringArray& commandLine);
    ~PeerProcess();

    bool isRunning() const noexcept    { return pid > 0 && port > 0; }
    int getPort() const noexcept       { return port; }

    /** Ends the process (SIGTERM) and waits for it. */
    void stop();

    /** Waits for a process that is ending by itself. */
    void waitForExit();

private:
    pid_t pid = -1;
    int port = 0;

    JUCE_DECLARE_NON_COPYABLE (PeerProcess)
};

} // namespace vexlo::test
