#include "PeerProcess.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace vexlo::test
{

// The program's full path, searched on PATH as a shell would, before the fork: the child may
// only make async-signal-safe calls.
static std::string findProgram (const std::string& name)
{
    if (name.find ('/') != std::string::npos)
        return name;

    const char* path = std::getenv ("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";

    for (size_t start = 0; start <= folders.size();)
    {
        const auto end = std::min (folders.find (':', start), folders.size());
        const auto candidate = folders.substr (start, end - start) + "/" + name;

        if (::access (candidate.c_str(), X_OK) == 0)
            return candidate;

        start = end + 1;
    }

    return name;
}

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

    std::vector<char*> argv;

    for (auto& argument : arguments)
        argv.push_back (argument.data());

    argv.push_back (nullptr);

    const auto environment = peerEnvironment();
    std::vector<char*> envp;

    for (const auto& entry : environment)
        envp.push_back (const_cast<char*> (entry.c_str()));

    envp.push_back (nullptr);

    const auto program = findProgram (arguments.front());
    const auto parent = getpid();
    pid = fork();

    if (pid == 0)
    {
        // A test process that crashes takes its peer with it.
        prctl (PR_SET_PDEATHSIG, SIGTERM);

        if (getppid() != parent)
            _exit (127);

        sigset_t noSignals;
        sigemptyset (&noSignals);
        sigprocmask (SIG_SETMASK, &noSignals, nullptr);

        dup2 (output[1], STDOUT_FILENO);   // the duplicate stays open across exec
        execve (program.c_str(), argv.data(), envp.data());
        _exit (127);
    }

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
