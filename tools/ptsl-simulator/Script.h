#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vexlo::simulator
{

/** One scripted answer for a command, overriding what the session model would say. */
struct Rule
{
    int command = 0;
    int times = -1;                 // matching requests it applies to; -1: all of them
    int delayMs = 0;                // wait before answering
    bool exitProcess = false;       // end the simulator without answering, dropping every connection
    std::optional<int> status;      // PTSL task status to answer with
    std::optional<std::string> body;
    std::optional<std::string> error;
    std::optional<int> grpcStatus;  // answer with a gRPC error (trailers only) instead of a reply
    std::string grpcMessage;
    std::string bounce;             // "write" (default), "grow" or "none"
    std::string outputName;         // file name a bounce writes instead of Pro Tools' own
};

/** The rules of a JSON script file, read again whenever the file's text changes so a test can
    change behaviour between calls. Counters of "times" start afresh with each new text.
*/
class Script
{
public:
    explicit Script (juce::File file);

    /** The rule for this command, counting one use of it; none when the model answers alone. */
    std::optional<Rule> take (int command);

private:
    void reloadIfChanged();

    juce::File file;
    std::mutex lock;
    juce::String loadedText;
    std::vector<Rule> rules;
};

} // namespace vexlo::simulator
