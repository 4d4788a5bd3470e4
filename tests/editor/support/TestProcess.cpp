#include "editor/support/TestProcess.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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
    std::vector<std::string> mergedEnvironment (const std::map<std::string, std::string>& overrides)
    {
        std::map<std::string, std::string> merged;

        for (auto** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string text (*entry);
            const auto equals = text.find ('=');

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

    std::vector<char*> pointersTo (std::vector<std::string>& texts)
    {
        std::vector<char*> pointers;

        for (auto& text : texts)
            pointers.push_back (text.data());

        pointers.push_back (nullptr);
        return pointers;
    }

    std::string findProgram (const std::string& name)
    {
        if (name.find ('/') != std::string::npos)
            return name;

        for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        {
            const auto candidate = folder.toStdString() + "/" + name;

            if (access (candidate.c_str(), X_OK) == 0)
                return candidate;
        }

        return name;
    }

    std::string pathOrNull (const juce::File& file)
    {
        return file == juce::File() ? std::string ("/dev/null") : file.getFullPathName().toStdString();
    }

    /** In the forked child: only async-signal-safe calls until exec. */
    void openAs (int fd, const char* path, int flags)
    {
        const auto opened = open (path, flags, 0644);

        if (opened >= 0 && opened != fd)
        {
            dup2 (opened, fd);
            close (opened);
        }
    }
}

TestProcess::TestProcess (const Setup& setup)
{
    auto arguments = setup.arguments;
    const auto program = findProgram (arguments.front());
    auto environment = mergedEnvironment (setup.environment);
    auto argv = pointersTo (arguments);
    auto envp = pointersTo (environment);
    const auto output = pathOrNull (setup.standardOutput);
    const auto errors = pathOrNull (setup.standardError);
    const auto parent = getpid();

    pid = fork();

    if (pid == 0)
    {
        // A test process that crashes takes what it started with it.
        prctl (PR_SET_PDEATHSIG, SIGTERM);

        if (getppid() != parent)
            _exit (127);

        openAs (STDIN_FILENO, "/dev/null", O_RDONLY);
        openAs (STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND);
        openAs (STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND);

        sigset_t noSignals;
        sigemptyset (&noSignals);
        sigprocmask (SIG_SETMASK, &noSignals, nullptr);

        execve (program.c_str(), argv.data(), envp.data());
        _exit (127);
    }
}

TestProcess::~TestProcess()
{
    stop();
}

int TestProcess::waitForExit (int timeoutMs)
{
    if (pid <= 0)
        return exitCode;

    waitUntil ([this]
               {
                   int status = 0;

                   if (waitpid (pid, &status, WNOHANG) != pid)
                       return false;

                   exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
                   pid = -1;
                   return true;
               },
               timeoutMs);

    return pid <= 0 ? exitCode : -1;
}

void TestProcess::stop()
{
    if (pid <= 0)
        return;

    kill (pid, SIGTERM);

    if (waitForExit (5000) < 0 && pid > 0)
    {
        kill (pid, SIGKILL);
        int status = 0;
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

        if (! runMessageLoop || ! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (runMessageLoop ? 2 : 20);
    }
}

} // namespace vexlo::test
