#include "platform/shell/DefaultBrowser.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vexlo
{

namespace
{
    juce::File findOnPath (const juce::String& program)
    {
        for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        {
            if (! juce::File::isAbsolutePath (folder))
                continue;

            const auto candidate = juce::File (folder).getChildFile (program);

            if (candidate.existsAsFile() && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                return candidate;
        }

        return {};
    }

    /** Runs in the forked child of a possibly multi-threaded host: only async-signal-safe calls.
        The opener runs as a grandchild in a session of its own, so it is never left as a zombie
        of the host and outlives nothing of ours.
    */
    [[noreturn]] void startDetached (char* const* argv, int reportFd)
    {
        setsid();

        const auto grandchild = fork();

        if (grandchild == 0)
        {
            struct sigaction defaultAction {};
            defaultAction.sa_handler = SIG_DFL;

            for (auto signal : { SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD })
                sigaction (signal, &defaultAction, nullptr);

            sigset_t noSignals;
            sigemptyset (&noSignals);
            sigprocmask (SIG_SETMASK, &noSignals, nullptr);

            execve (argv[0], argv, environ);

            const int error = errno;
            [[maybe_unused]] const auto written = write (reportFd, &error, sizeof (error));
            _exit (127);
        }

        _exit (grandchild > 0 ? 0 : 1);
    }
}

bool launchInDefaultBrowser (const juce::URL& url)
{
    const auto opener = findOnPath ("xdg-open");

    if (opener == juce::File())
        return false;

    auto program = opener.getFullPathName().toStdString();
    auto address = url.toString (true).toStdString();
    char* const argv[] = { program.data(), address.data(), nullptr };

    // The grandchild writes its exec error here; a successful exec closes the pipe empty.
    int report[2];

    if (pipe2 (report, O_CLOEXEC) != 0)
        return false;

    const auto child = fork();

    if (child == 0)
        startDetached (argv, report[1]);

    close (report[1]);

    auto status = -1;

    if (child > 0)
        while (waitpid (child, &status, 0) < 0 && errno == EINTR) {}

    int execError = 0;
    auto count = read (report[0], &execError, sizeof (execError));

    while (count < 0 && errno == EINTR)
        count = read (report[0], &execError, sizeof (execError));

    close (report[0]);

    return child > 0 && WIFEXITED (status) && WEXITSTATUS (status) == 0 && count == 0;
}

} // namespace vexlo
