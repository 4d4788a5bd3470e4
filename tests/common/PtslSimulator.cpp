/*
 * Runs a PTSL simulator as a peer process in its own temporary folder and reads back what it
 * logged. The constructor creates the folder, writes an empty script and builds the command line
 * for the chosen stack. It adds port, log and script flags, plus the optional timing flags, and
 * starts the peer through PeerProcess. setRules rewrites the script file. requests re-reads and
 * parses the JSON-lines log on every call, and the filtering helpers build on it. The destructor
 * ends the process before removing the folder.
 */
#include "PtslSimulator.h"

namespace vexlo::test
{

// The C++ stack runs the built binary alone. Python and Node run a server script with the shared
// proto file, and any stack other than C++ or Python falls through to Node.
static juce::StringArray commandLine (PtslSimulator::Stack stack)
{
    if (stack == PtslSimulator::Stack::grpcCpp)
        return { juce::String (VEXLO_BIN_DIR) + "/ptsl-simulator" };

    const auto source = juce::File (VEXLO_SOURCE_DIR);
    const auto proto = source.getChildFile ("tools/ptsl-simulator/ptsl.proto").getFullPathName();

    if (stack == PtslSimulator::Stack::grpcPython)
        return { "/usr/bin/python3", source.getChildFile ("tests/ptsl/ptsl-python-server.py").getFullPathName(), "--proto", proto };

    return { "node", source.getChildFile ("tests/ptsl/ptsl-node-server.js").getFullPathName(), "--proto", proto };
}

PtslSimulator::PtslSimulator (int port, Stack stack, int keepaliveMs, int maxIdleMs)
    : folder (folderName.getFile()),
      logFile (folder.getChildFile ("requests.jsonl")),
      scriptFile (folder.getChildFile ("script.json"))
{
    // "{}" exists before launch, so the simulator finds a readable script on its first request.
    folder.createDirectory();
    scriptFile.replaceWithText ("{}");

    auto arguments = commandLine (stack);
    arguments.addArray ({ "--port", juce::String (port), "--log", logFile.getFullPathName(), "--script", scriptFile.getFullPathName() });

    if (keepaliveMs > 0)
        arguments.addArray ({ "--keepalive-ms", juce::String (keepaliveMs) });

    if (maxIdleMs > 0)
        arguments.addArray ({ "--max-idle-ms", juce::String (maxIdleMs) });
    // A PeerProcess whose port line never came is already stopped, and isRunning then reports
    // false.
    process = std::make_unique<PeerProcess> (arguments);
}

PtslSimulator::~PtslSimulator()
{
    // Reset first: stopping waits for the peer to exit, so it no longer writes into the folder
    // being deleted.
    process.reset();
    folder.deleteRecursively();
}

void PtslSimulator::setRules (const juce::var& rules)
{
    juce::DynamicObject::Ptr script (new juce::DynamicObject());
    script->setProperty ("rules", rules);
    scriptFile.replaceWithText (juce::JSON::toString (juce::var (script.get())));
}

juce::Array<juce::var> PtslSimulator::requests() const
{
    juce::Array<juce::var> parsed;
    juce::StringArray lines;
    // The log holds one JSON object per line, and blank lines such as a trailing newline are
    // skipped.
    lines.addLines (logFile.loadFileAsString());

    for (const auto& line : lines)
        if (line.isNotEmpty())
            parsed.add (juce::JSON::parse (line));

    return parsed;
}

juce::Array<juce::var> PtslSimulator::requests (int command) const
{
    juce::Array<juce::var> matching;

    for (const auto& request : requests())
        if (static_cast<int> (request["command"]) == command)
            matching.add (request);

    return matching;
}

juce::var PtslSimulator::lastBody (int command) const
{
    const auto matching = requests (command);
    // The body is stored as JSON text, so it is parsed a second time.
    return matching.isEmpty() ? juce::var() : juce::JSON::parse (matching.getLast()["body"].toString());
}

juce::var PtslSimulator::lastRequest() const
{
    const auto all = requests();
    return all.isEmpty() ? juce::var() : all.getLast();
}

// "command" is set first and the keys follow in the given order. A repeated key, or one named
// "command", overwrites the earlier value.
juce::var rule (int command, std::initializer_list<std::pair<const char*, juce::var>> keys)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("command", command);

    for (const auto& [name, value] : keys)
        object->setProperty (name, value);

    return juce::var (object.get());
}

} // namespace vexlo::test
