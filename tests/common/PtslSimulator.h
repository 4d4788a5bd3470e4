#pragma once

#include "PeerProcess.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace vexlo::test
{

/** The PTSL service simulator on a loopback port (0: a free one), with its own request log and
    script, ended by its process id.

    Three gRPC stacks serve the same log and the same script rules: the C++ simulator, and
    smaller PTSL servers on Node.js's @grpc/grpc-js (tests/ptsl/ptsl-node-server.js) and on
    Python's grpcio (tests/ptsl/ptsl-python-server.py), whose frame sizes, windows, keepalive
    and shutdown are those of other widely used gRPC servers.
*/
class PtslSimulator
{
public:
    enum class Stack
    {
        grpcCpp,
        grpcNode,
        grpcPython
    };

    /** keepaliveMs above 0: the server PINGs each connection that often, also during a call.
        maxIdleMs above 0 (Node.js and Python stacks): the server closes a connection that
        carried no call for that long, with a GOAWAY, as grpc.max_connection_idle_ms does.
    */
    explicit PtslSimulator (int port = 0, Stack stack = Stack::grpcCpp, int keepaliveMs = 0, int maxIdleMs = 0);
    ~PtslSimulator();

    bool isRunning() const noexcept    { return process->isRunning(); }
    int getPort() const noexcept       { return process->getPort(); }

    /** Replaces the scripted rules; the simulator reads them again on its next request. */
    void setRules (const juce::var& rules);

    /** Every request received so far, oldest first: {"command", "session_id", "body", ...}. */
    juce::Array<juce::var> requests() const;

    /** The requests of one command, oldest first. */
    juce::Array<juce::var> requests (int command) const;

    /** The parsed body of the last request of a command; void when there was none. */
    juce::var lastBody (int command) const;

    /** The last request of any command; void when there was none. */
    juce::var lastRequest() const;

    /** Ends the simulator (SIGTERM: a graceful shutdown that answers calls in progress) and waits for it. */
    void stop()                         { process->stop(); }

    /** Waits for a simulator that is ending by itself (a scripted exit). */
    void waitForExit()                  { process->waitForExit(); }

    const juce::File& getFolder() const noexcept   { return folder; }

private:
    juce::TemporaryFile folderName;
    juce::File folder, logFile, scriptFile;
    std::unique_ptr<PeerProcess> process;
};

/** One scripted rule: {"command": n} plus the given keys. */
juce::var rule (int command, std::initializer_list<std::pair<const char*, juce::var>> keys);

} // namespace vexlo::test
