/*
 * Runs a jackd process with the dummy backend for one test, started only once the machine-wide
 * lock is held, and drives it by its pid. The constructor forks and execs jackd, then counts the
 * server ready once a throwaway client can open on it within 20 s, or gives up if the child exits
 * first. suspend, resume, kill and stop do nothing while pid is -1, which marks "no process". kill
 * reaps at once and sets killed, so the destructor starts and stops a server of the same name to
 * take back its registry entry.
 */
#include "JackServer.h"

#include <jack/jack.h>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// The first jackd found in a PATH directory, with "/usr/bin" searched when PATH is unset and
// "/usr/bin/jackd" as the fallback, which execve then fails on if absent.
juce::String findJackd()
{
    for (const auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin"), ":", {}))
        if (const auto candidate = juce::File::createFileWithoutCheckingPath (dir).getChildFile ("jackd"); candidate.existsAsFile())
            return candidate.getFullPathName();

    return "/usr/bin/jackd";
}

// Polls every 10 ms without blocking; true once the child is reaped, false at the time-out with
// the child still unreaped.
bool waitForExit (pid_t pid, int timeoutMs)
{
    for (const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
         juce::Time::getMillisecondCounter() < deadline;
         juce::Thread::sleep (10))
    {
        if (waitpid (pid, nullptr, WNOHANG) == pid)
            return true;
    }

    return false;
}
} // namespace

JackServer::JackServer (const juce::String& serverName, int captureChannels, const juce::File& logFile)
    : machineLock (juce::File ("/dev/shm/vexlo-recorder-tests-jack.lock"), 240000),
      name (serverName),
      log (logFile)
{
    if (! machineLock.isHeld())
        return;

    pid = spawn (captureChannels, logFile);
    // A failed fork (-1) or a server that never becomes reachable leaves ready false.
    ready = pid > 0 && waitUntilReachable();
}

pid_t JackServer::spawn (int captureChannels, const juce::File& logFile) const
{
    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    const juce::StringArray args { findJackd(), "-n", name, "--realtime", "-t", "10000",
                                   "-d", "dummy", "-r", juce::String (sampleRate), "-p", juce::String (periodFrames),
                                   "-C", juce::String (captureChannels), "-P", "2" };
    // The strings live in argStorage so the char pointers handed to execve stay valid; argv must
    // end with nullptr.
    std::vector<std::string> argStorage;
    for (const auto& a : args)
        argStorage.push_back (a.toStdString());

    std::vector<char*> argv;
    for (auto& a : argStorage)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    std::vector<std::string> envStorage;
    for (char** e = environ; *e != nullptr; ++e)
        envStorage.emplace_back (*e);
    // Added after the inherited environment, so the child sees every parent variable plus this
    // one.
    envStorage.emplace_back ("JACK_NO_AUDIO_RESERVATION=1");

    std::vector<char*> envp;
    for (auto& e : envStorage)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    const auto logPath = logFile.getFullPathName().toStdString();
    // Taken before fork so the child can tell whether its parent already died before the death
    // signal was armed.
    const auto parent = getpid();
    const auto child = fork();

    if (child == 0)
    {
        // The server must not outlive a test process that dies early.
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        // PR_SET_PDEATHSIG covers only deaths after the call; a parent that died earlier shows as
        // a different getppid(), and the child quits instead of running unowned.
        if (getppid() != parent)
            _exit (127);

        // If the log cannot be opened, jackd writes to the inherited stdout and stderr.
        if (const auto log = open (logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); log >= 0)
        {
            dup2 (log, STDOUT_FILENO);
            dup2 (log, STDERR_FILENO);
        }

        execve (argv[0], argv.data(), envp.data());
        // Reached only when execve fails; 127 is the usual "could not run" status.
        _exit (127);
    }

    return child;
}

JackServer::~JackServer()
{
    stop();

    // Only once the test's clients of the killed server are gone: a new server under its name
    // beside a client of the old one is more than JACK's client library can take.
    if (killed)
    {
        // No capture channels are needed; for "jackd.log" the log is "jackd-after-kill.log" beside
        // it.
        pid = spawn (0, log.getSiblingFile (log.getFileNameWithoutExtension() + "-after-kill.log"));

        if (pid > 0)
            waitUntilReachable();

        stop();
    }
}

bool JackServer::waitUntilReachable()
{
    for (const auto deadline = juce::Time::getMillisecondCounter() + 20000;
         juce::Time::getMillisecondCounter() < deadline;
         juce::Thread::sleep (50))
    {
        if (waitpid (pid, nullptr, WNOHANG) == pid)
        {
            // The child is reaped here, so stop() later has nothing to signal.
            pid = -1;
            return false;
        }

        jack_status_t status {};
        // JackNoStartServer keeps the probe from starting a server of its own when none answers
        // yet.
        const auto options = static_cast<jack_options_t> (JackNoStartServer | JackServerName);

        if (auto* client = jack_client_open ("vexlo-readiness", options, &status, name.toRawUTF8()))
        {
            jack_client_close (client);
            return true;
        }
    }

    return false;
}

void JackServer::suspend()
{
    if (pid > 0)
        ::kill (pid, SIGSTOP);
}

void JackServer::resume()
{
    if (pid > 0)
        ::kill (pid, SIGCONT);
}

void JackServer::kill()
{
    if (pid <= 0)
        return;

    ::kill (pid, SIGKILL);
    // Reaped at once so no zombie remains, and the pid is never signalled again.
    waitpid (pid, nullptr, 0);
    pid = -1;
    ready = false;
    killed = true;
}

void JackServer::stop()
{
    if (pid <= 0)
        return;

    // A frozen server would take the signal only once let go.
    ::kill (pid, SIGCONT);
    ::kill (pid, SIGTERM);

    // After 10 s without exit, SIGKILL and a blocking waitpid make sure the process is gone and
    // reaped.
    if (! waitForExit (pid, 10000))
    {
        ::kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }

    pid = -1;
    ready = false;
}
