#include "PeerProcess.h"

#include "ChildLauncher.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace vexlo::test
{

namespace
{
    /** The test's environment, but with sanitizer options of the peer's own. A peer such as the
        PTSL simulator links libraries that were built without the sanitizer (gRPC, abseil), whose
        inner workings a sanitizer misreads; the peer is not the code under test, so it reports
        nothing and never halts on a report. Memory errors found by AddressSanitizer still end it.
    */
    std::vector<std::string> peerEnvironment()
    {
        std::vector<std::string> entries;

        for (auto** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string text (*entry);

            if (text.rfind ("TSAN_OPTIONS=", 0) != 0 && text.rfind ("ASAN_OPTIONS=", 0) != 0)
                entries.push_back (text);
        }

        entries.push_back ("TSAN_OPTIONS=report_bugs=0 halt_on_error=0 exitcode=0");
        entries.push_back ("ASAN_OPTIONS=detect_leaks=0");
        return entries;
    }
}

PeerProcess::PeerProcess (const juce::StringArray& commandLine)
{
    int output[2];

    if (commandLine.isEmpty() || pipe2 (output, O_CLOEXEC) != 0)
        return;

    std::vector<std::string> arguments;

    for (const auto& argument : commandLine)
        arguments.push_back (argument.toStdString());

    // A test process that crashes takes its peer with it.
    const auto environment = peerEnvironment();
    StandardStreams streams;
    streams.output = output[1];
    pid = launchWithParentDeath (findProgram (arguments.front()), arguments, &environment, streams, SIGTERM);

    ::close (output[1]);

    // The peer keeps its stdout open; reading the first line is enough.
    if (auto* stream = fdopen (output[0], "r"))
    {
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

PeerProcess::~PeerProcess()
{
    stop();
}

void PeerProcess::stop()
{
    if (pid <= 0)
        return;

    ::kill (pid, SIGTERM);
    waitForExit();
}

void PeerProcess::waitForExit()
{
    if (pid <= 0)
        return;

    int status = 0;
    waitpid (pid, &status, 0);
    pid = -1;
}

} // namespace vexlo::test
