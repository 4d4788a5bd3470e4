/*
 * Finds and starts child programs for tests. findProgram resolves a bare name against PATH in the
 * parent. launchWithParentDeath builds null-terminated argv and envp pointer arrays that point
 * into the caller's strings, then forks. In the child it arms a parent-death signal, moves the
 * given descriptors onto the standard streams and clears the signal mask before execve. After the
 * fork the child makes only async-signal-safe calls, so every allocation happens before it.
 */
#include "ChildLauncher.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

extern char** environ;

namespace vexlo::test
{

std::string findProgram (const std::string& name)
{
    if (name.find ('/') != std::string::npos)
        return name;

    const char* path = std::getenv ("PATH");
    const std::string folders = path != nullptr ? path : "/usr/bin:/bin";

    // Uses <= so the last segment is still visited. With "/usr/bin:/bin", the first pass tries
    // "/usr/bin/name" and sets start to 9. The next find returns npos, which is clamped to 13, so
    // it tries "/bin/name" and start becomes 14, ending the loop. An empty segment (as in "a::b")
    // gives "/name".
    for (size_t start = 0; start <= folders.size();)
    {
        const auto end = std::min (folders.find (':', start), folders.size());
        const auto candidate = folders.substr (start, end - start) + "/" + name;

        if (::access (candidate.c_str(), X_OK) == 0)
            return candidate;

        start = end + 1;
    }

    // Returned unchanged, execve then fails in the child, which exits with 127.
    return name;
}

namespace
{
    std::vector<char*> pointersTo (const std::vector<std::string>& texts)
    {
        std::vector<char*> pointers;

        for (const auto& text : texts)
            pointers.push_back (const_cast<char*> (text.c_str()));

        // execve needs the terminating null pointer.
        pointers.push_back (nullptr);
        return pointers;
    }

    // In the forked child. A descriptor that is itself one of the standard ones is first moved
    // above them, so that placing one stream never overwrites the source of another.
    int liftAboveStandardStreams (int fd)
    {
        // F_DUPFD_CLOEXEC takes the lowest free descriptor of 3 or above. If output were 0,
        // placing input onto 0 first would destroy it, so it is copied up beforehand. The copy
        // closes itself at exec.
        return fd >= 0 && fd <= STDERR_FILENO ? ::fcntl (fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1) : fd;
    }

    // In the forked child: the duplicate stays open across exec.
    void placeAs (int target, int fd)
    {
        // A -1 leaves the inherited stream in place.
        if (fd >= 0)
            ::dup2 (fd, target);
    }
}

pid_t launchWithParentDeath (const std::string& program,
                             const std::vector<std::string>& arguments,
                             const std::vector<std::string>* environment,
                             StandardStreams streams,
                             int deathSignal)
{
    // Built before the fork, because allocating in the child is not async-signal-safe.
    const auto argv = pointersTo (arguments);
    const auto envp = environment != nullptr ? pointersTo (*environment) : std::vector<char*>();
    // With no environment given, the child inherits the parent's environ.
    char* const* const childEnvironment = environment != nullptr ? envp.data() : environ;
    // Taken before the fork so the child can tell whether its parent died before prctl took
    // effect.
    const auto parent = ::getpid();

    const auto pid = ::fork();

    // The parent gets the child's pid, or -1 when fork failed.
    if (pid != 0)
        return pid;

    // Only async-signal-safe calls from here to exec.
    ::prctl (PR_SET_PDEATHSIG, deathSignal);

    // If the parent already exited, the death signal will never come, so the child gives up at
    // once.
    if (::getppid() != parent)
        ::_exit (127);

    const auto input = liftAboveStandardStreams (streams.input);
    const auto output = liftAboveStandardStreams (streams.output);
    const auto error = liftAboveStandardStreams (streams.error);

    placeAs (STDIN_FILENO, input);
    placeAs (STDOUT_FILENO, output);
    placeAs (STDERR_FILENO, error);

    // The mask is inherited from the forking thread, so it is emptied here.
    sigset_t noSignals;
    sigemptyset (&noSignals);
    ::sigprocmask (SIG_SETMASK, &noSignals, nullptr);

    ::execve (program.c_str(), argv.data(), childEnvironment);
    ::_exit (127);
}

} // namespace vexlo::test
