#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/types.h>

namespace vexlo::test
{

/** Runs the ptsl-simulator on a free loopback port with its own request log and script file,
    and ends it by its process id.
*/
class SimulatorProcess
{
public:
    /** port 0 lets the simulator pick a free one. */
    explicit SimulatorProcess (int port = 0);
    ~SimulatorProcess();

    bool isRunning() const noexcept   { return pid > 0; }
    int getPort() const noexcept      { return port; }

    /** Replaces the rules; the simulator reads them again on its next request. */
    void setScript (const juce::var& rules);

    /** Every request logged so far, oldest first, as parsed JSON objects. */
    juce::Array<juce::var> requests() const;
    juce::var lastRequest() const;

    /** Ends the process (SIGTERM) and waits for it. */
    void stop();

    /** Waits for a process that is ending by itself (a scripted exit). */
    void waitForExit();

    const juce::File& getFolder() const noexcept   { return folder; }

private:
    juce::TemporaryFile folderName;
    juce::File folder, logFile, scriptFile;
    pid_t pid = -1;
    int port = 0;
};

} // namespace vexlo::test
