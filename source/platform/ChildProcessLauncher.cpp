/*
 * Starts a helper executable with posix_spawn, with the given descriptors as its standard input
 * and output, in a process group of its own and with default signal handling. openExitNotice gives
 * a pidfd to wait on its end, and endGroupAndReap kills the whole group and waits for the child.
 * Both work on the pid that launch returns.
 */
#include "platform/ChildProcessLauncher.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace vexlo
{

pid_t ChildProcessLauncher::launch (const juce::File& executable, const juce::StringArray& arguments, int stdinFd, int stdoutFd)
{
    // A missing file fails here with -1 rather than inside posix_spawn.
    if (! executable.existsAsFile())
        return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);

    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2 (&actions, stdinFd, STDIN_FILENO);

    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2 (&actions, stdoutFd, STDOUT_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);

    // A process group of its own, a clean signal mask, and default actions for the
    // signals a host may have blocked or ignored.
    sigset_t noSignals, defaultSignals;
    sigemptyset (&noSignals);
    sigemptyset (&defaultSignals);

    for (auto signal : { SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD })
        sigaddset (&defaultSignals, signal);

    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group id 0 makes the child's own pid its group id, which is what lets kill(-pid) reach the
    // whole group.
    posix_spawnattr_setpgroup (&attributes, 0);
    posix_spawnattr_setsigmask (&attributes, &noSignals);
    posix_spawnattr_setsigdefault (&attributes, &defaultSignals);

    const auto path = executable.getFullPathName();
    // argumentTexts owns the strings, so the pointers in argv stay valid through posix_spawn;
    // argv[0] is the full path.
    std::vector<std::string> argumentTexts { path.toStdString() };

    for (const auto& argument : arguments)
        argumentTexts.push_back (argument.toStdString());

    std::vector<char*> argv;

    for (auto& text : argumentTexts)
        argv.push_back (text.data());

    argv.push_back (nullptr);

    pid_t child = -1;

    if (posix_spawn (&child, path.toRawUTF8(), &actions, &attributes, argv.data(), environ) != 0)
        child = -1;

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    return child;
}

int ChildProcessLauncher::openExitNotice (pid_t pid)
{
    // A failing syscall gives -1, which callers take as having no pidfd.
    return static_cast<int> (syscall (SYS_pidfd_open, pid, 0));
}

void ChildProcessLauncher::endGroupAndReap (pid_t pid, int* exitStatus)
{
    // The leader is not reaped yet, so the group's id cannot belong to anyone else.
    kill (-pid, SIGKILL);

    int status = 0;

    // The wait is retried only when a signal interrupts it; any other failure leaves status at 0.
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR) {}

    if (exitStatus != nullptr)
        *exitStatus = status;
}

} // namespace vexlo
