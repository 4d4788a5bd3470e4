#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <string>

namespace vexlo::simulator
{

/** Every request received, one JSON object a line, flushed at once so a test can read it while
    the simulator runs: {"command", "task_id", "version", "version_minor", "session_id", "body"}.
*/
class RequestLog
{
public:
    explicit RequestLog (const juce::File& file);

    void write (int command, const std::string& taskId, int version, int versionMinor,
                const std::string& sessionId, const std::string& body);

private:
    std::mutex lock;
    std::unique_ptr<juce::FileOutputStream> stream;
};

} // namespace vexlo::simulator
