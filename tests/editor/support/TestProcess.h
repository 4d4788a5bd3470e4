#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vexlo::test
{

/** A process the test starts and ends by its pid: SIGTERM, then SIGKILL if it lingers.
    It also gets SIGTERM when the test process dies first. Its output goes to files (or
    nowhere); the environment is the test's with some overrides.
*/
class TestProcess
{
public:
    struct Setup
    {
        std::vector<std::string> arguments;            // the program first
        std::map<std::string, std::string> environment; // set (or, when empty, removed)
        juce::File standardOutput, standardError;       // /dev/null when not given
    };

    explicit TestProcess (const Setup& setup);
    ~TestProcess();

    bool started() const noexcept   { return pid > 0; }
    pid_t getPid() const noexcept   { return pid; }

    /** The exit code once the process has ended within the time, else nothing changes and -1. */
    int waitForExit (int timeoutMs);

    /** SIGTERM, up to five seconds' grace, then SIGKILL. */
    void stop();

private:
    pid_t pid = -1;
    int exitCode = -1;

    JUCE_DECLARE_NON_COPYABLE (TestProcess)
};

/** A new, empty folder in the temporary folder, named uniquely across processes running in parallel. */
juce::File uniqueTemporaryFolder (const juce::String& prefix);

/** Polls until the condition holds or the time is up, running the message loop in between
    when there is one to run. True when the condition held.
*/
bool waitUntil (const std::function<bool()>& condition, int timeoutMs, bool runMessageLoop = false);

} // namespace vexlo::test
