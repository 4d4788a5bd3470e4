/*
 * Runs the ptsl-simulator binary as a child process, with its standard output piped back so the
 * constructor can read the "PORT n" line it prints. A temporary folder holds the request log,
 * which has one JSON object per line, and the script file that setScript rewrites. A spawn or read
 * failure leaves port 0 and stops the child, so isRunning then reports false. stop sends SIGTERM
 * and reaps the child; the destructor does this and then deletes the folder.
 */
#include "SimulatorProcess.h"

#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vexlo::test
{

SimulatorProcess::SimulatorProcess (int requestedPort)
    : folder (folderName.getFile()),
      logFile (folder.getChildFile ("requests.jsonl")),
      scriptFile (folder.getChildFile ("script.json"))
{
    folder.createDirectory();
    // Writes an empty object so the child finds a readable script file before any setScript.
    scriptFile.replaceWithText ("{}");

    int output[2];

    if (pipe (output) != 0)
        return;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // In the child, standard output goes to the pipe's write end, and the read end is closed.
    posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose (&actions, output[0]);

    const std::string program = std::string (VEXLO_BIN_DIR) + "/ptsl-simulator";
    const auto portText = std::to_string (requestedPort);
    const auto logPath = logFile.getFullPathName().toStdString();
    const auto scriptPath = scriptFile.getFullPathName().toStdString();

    const char* argv[] = { program.c_str(), "--port", portText.c_str(), "--log", logPath.c_str(),
                           "--script", scriptPath.c_str(), nullptr };

    if (posix_spawn (&pid, program.c_str(), &actions, nullptr, const_cast<char**> (argv), environ) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy (&actions);
    ::close (output[1]);

    if (auto* stream = fdopen (output[0], "r"))
    {
        // Blocks until the line arrives or the pipe closes.
        if (std::fscanf (stream, "PORT %d", &port) != 1)
            port = 0;

        std::fclose (stream);
    }
    else
    {
        ::close (output[0]);
    }

    if (port == 0)
        stop();
}

SimulatorProcess::~SimulatorProcess()
{
    stop();
    folder.deleteRecursively();
}

void SimulatorProcess::setScript (const juce::var& rules)
{
    juce::DynamicObject::Ptr script (new juce::DynamicObject());
    script->setProperty ("rules", rules);
    scriptFile.replaceWithText (juce::JSON::toString (juce::var (script.get())));
}

juce::Array<juce::var> SimulatorProcess::requests() const
{
    juce::Array<juce::var> parsed;
    juce::StringArray lines;
    // Lines are split on line breaks; empty lines, such as after the final newline, are skipped.
    lines.addLines (logFile.loadFileAsString());

    for (const auto& line : lines)
        if (line.isNotEmpty())
            parsed.add (juce::JSON::parse (line));

    return parsed;
}

juce::var SimulatorProcess::lastRequest() const
{
    const auto all = requests();
    return all.isEmpty() ? juce::var() : all.getLast();
}

void SimulatorProcess::stop()
{
    // pid is -1 after a failed spawn or after reaping, so a repeated stop or a stop after
    // waitForExit does nothing.
    if (pid <= 0)
        return;

    ::kill (pid, SIGTERM);
    waitForExit();
}

void SimulatorProcess::waitForExit()
{
    if (pid <= 0)
        return;

    int status = 0;
    waitpid (pid, &status, 0);
    pid = -1;
}

} // namespace vexlo::test
