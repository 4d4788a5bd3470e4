#pragma once

#include "MachineWideLock.h"

#include <juce_core/juce_core.h>

#include <sys/types.h>

/** A jackd process with the dummy backend (44100 Hz, 512-frame periods) under a server name of
    its own, ended by its pid. Like a real server it runs its cycles with real-time priority, so
    they keep time on a loaded machine: a client that connects a port waits only about one
    period for the connection to count, and a late server would leave it uncounted.

    JACK keeps one registry of servers and shared memory for the whole machine, and clients
    fail now and then to open while other servers start and stop beside them; it also admits
    only eight servers at once. So only one of these servers runs on the machine at a time:
    each waits for a machine-wide lock first and holds it until it has stopped.
*/
class JackServer
{
public:
    JackServer (const juce::String& serverName, int captureChannels, const juce::File& logFile);
    ~JackServer();

    /** True once the lock was taken and a client could connect to the server. */
    bool isReady() const noexcept { return ready; }

    /** Ends the server (SIGTERM, then SIGKILL if it lingers) and reaps it. */
    void stop();

    /** Freezes the server (SIGSTOP): it neither answers its clients nor runs cycles. */
    void suspend();

    /** Lets a frozen server go on (SIGCONT). */
    void resume();

    /** Kills the server at once (SIGKILL), as a crash would, and reaps it. A killed server
        leaves its entry in JACK's machine-wide registry, which holds only eight servers, so a
        server of the same name is started and stopped when this one is destroyed, which takes
        the entry back.
    */
    void kill();

    static constexpr int sampleRate = 44100;
    static constexpr int periodFrames = 512;

private:
    pid_t spawn (int captureChannels, const juce::File& logFile) const;
    bool waitUntilReachable();

    MachineWideLock machineLock;
    juce::String name;
    juce::File log;
    pid_t pid = -1;
    bool ready = false;
    bool killed = false;
};
