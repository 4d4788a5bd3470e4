#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace vexlo
{

/** Starts and ends the helper executables the plug-in runs beside the host (the browser helper,
    the track decoder).

    A child leads a process group of its own, so that ending the group ends whatever it started
    too, and starts with a clean signal mask and default actions for the signals a host may have
    blocked or ignored. Descriptors of the host reach it only where they are handed over.
*/
struct ChildProcessLauncher
{
    /** Starts `executable` with `arguments`, its standard input and output on the given
        descriptors (-1 keeps the host's). Returns the child's process id, or -1.
    */
    static pid_t launch (const juce::File& executable, const juce::StringArray& arguments, int stdinFd, int stdoutFd);

    /** A descriptor that becomes readable once the child has exited (a pidfd), or -1 on a kernel
        without them. The caller closes it.
    */
    static int openExitNotice (pid_t pid);

    /** Ends the child's whole group at once and reaps the child. Only for a child not reaped
        yet, whose id therefore still names its own group.
    */
    static void endGroupAndReap (pid_t pid, int* exitStatus = nullptr);
};

} // namespace vexlo
