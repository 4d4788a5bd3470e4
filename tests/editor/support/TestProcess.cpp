/*
 * Starts a child program for a test, with the test's environment plus overrides and its standard
 * streams sent to files, then reaps it by pid. The constructor opens the three descriptors before
 * the launch and closes its own copies afterwards. waitForExit polls waitpid through waitUntil and
 * stores the exit code once the child has gone. stop sends SIGTERM, gives waitForExit five
 * seconds, and only then sends SIGKILL and reaps. waitUntil is also a general poll for other tests
 * and can pump the JUCE message loop between checks.
 */
#include "editor/support/TestProcess.h"

#include "common/ChildLauncher.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

// The process's own environment list, which mergedEnvironment reads. POSIX leaves declaring it to
// the program.
extern char** environ;

namespace juce
{
// JUCE's own single step of the message loop; this build has no modal loops to run instead.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace vexlo::test
{

namespace
{
    // Returns NAME=VALUE strings sorted by name, because they come out of a std::map. An override
    // with an empty value removes the variable, so {"DISPLAY": ""} drops DISPLAY. For that reason
    // no variable can be set to an empty value here.
    std::vector<std::string> mergedEnvironment (const std::map<std::string, std::string>& overrides)
    {
        std::map<std::string, std::string> merged;

        for (auto** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string text (*entry);
            const auto equals = text.find ('=');

            // Entries without '=' are skipped. Only the first '=' splits, so "A=b=c" gives the
            // name A and the value "b=c".
            if (equals != std::string::npos)
                merged[text.substr (0, equals)] = text.substr (equals + 1);
        }

        for (const auto& [name, value] : overrides)
        {
            if (value.empty())
                merged.erase (name);
            else
                merged[name] = value;
        }

        std::vector<std::string> result;

        for (const auto& [name, value] : merged)
            result.push_back (name + "=" + value);

        return result;
    }

    /** A file the child writes to, opened for it before the fork: /dev/null when none is given. */
    int openForWriting (const juce::File& file)
    {
        const auto path = file == juce::File() ? std::string ("/dev/null") : file.getFullPathName().toStdString();
        // Returns -1 when the file cannot be opened. O_APPEND keeps what is already in the file,
        // and O_CLOEXEC keeps this descriptor out of programs exec'd later.
        return open (path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
}

TestProcess::TestProcess (const Setup& setup)
{
    // Built before the launch so the launcher only gets a pointer to finished strings.
    const auto environment = mergedEnvironment (setup.environment);

    StandardStreams streams;
    streams.input = open ("/dev/null", O_RDONLY | O_CLOEXEC);
    streams.output = openForWriting (setup.standardOutput);
    streams.error = openForWriting (setup.standardError);

    // A test process that crashes takes what it started with it.
    pid = launchWithParentDeath (findProgram (setup.arguments.front()), setup.arguments, &environment, streams, SIGTERM);

    // The parent has no further use for these descriptors after the launch. A failed open left -1,
    // which is skipped.
    for (const auto fd : { streams.input, streams.output, streams.error })
        if (fd >= 0)
            close (fd);
}

TestProcess::~TestProcess()
{
    stop();
}

int TestProcess::waitForExit (int timeoutMs)
{
    // Once the child has been reaped, pid is -1, and every later call returns the stored code
    // without calling waitpid again.
    if (pid <= 0)
        return exitCode;

    waitUntil ([this]
               {
                   int status = 0;

                   if (waitpid (pid, &status, WNOHANG) != pid)
                       return false;

                   // A child ended by a signal reports 128 plus the signal number, as shells do,
                   // so SIGTERM (15) gives 143.
                   exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
                   pid = -1;
                   return true;
               },
               timeoutMs);

    // On a time-out the pid stays set, so a later call can still collect the exit.
    return pid <= 0 ? exitCode : -1;
}

void TestProcess::stop()
{
    if (pid <= 0)
        return;

    kill (pid, SIGTERM);

    // A normal exit code is 0 to 255 and a signal gives more than 128, so a negative result can
    // only mean the five seconds ran out.
    if (waitForExit (5000) < 0 && pid > 0)
    {
        kill (pid, SIGKILL);
        int status = 0;
        // Blocking waitpid reaps the killed child so that no zombie is left behind.
        waitpid (pid, &status, 0);
        pid = -1;
    }
}

juce::File uniqueTemporaryFolder (const juce::String& prefix)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (prefix + "-" + juce::Uuid().toString());
    folder.createDirectory();
    return folder;
}

bool waitUntil (const std::function<bool()>& condition, int timeoutMs, bool runMessageLoop)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

    for (;;)
    {
        if (condition())
            return true;

        if (juce::Time::getMillisecondCounter() > end)
            return false;

        // With the message loop, one pending message is dispatched per round, and the 2 ms sleep
        // happens only when the queue was empty. Without it, the poll sleeps 20 ms between checks.
        if (! runMessageLoop || ! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (runMessageLoop ? 2 : 20);
    }
}

} // namespace vexlo::test
