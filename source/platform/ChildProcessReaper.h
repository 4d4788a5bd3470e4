#pragma once

#include <sys/types.h>

namespace vexlo
{

/** Ends and reaps child processes on a thread of its own, so that whoever lets go of a child
    never waits for it.

    A child handed over here leads a process group of its own and has been asked to end (its
    input closed, say). It is given until its deadline to end by itself; then its whole group is
    killed. Once it has ended, whatever it left in its group is killed too and it is reaped.

    The thread starts with the first child and then stays for the life of the process, idle
    while there is nothing to watch (a shared browser helper may outlive every editor of this
    process). From then on the module holding its code stays loaded, so a host that unloads the
    plug-in neither waits for the thread nor pulls the code from under it.
*/
struct ChildProcessReaper
{
    /** Takes over the child and, when exitFd is a pidfd of it (or -1 without one), that
        descriptor too. Callable from any thread; returns at once.
    */
    static void endAndReap (pid_t groupLeader, int exitFd, int graceMs);

    /** As endAndReap, for a child that is not asked to end: it is left to end whenever it
        does, however long that is, and then reaped with the rest of its group ended.
    */
    static void reapWhenEnded (pid_t groupLeader, int exitFd);

    /** How many children are still being watched; for tests. */
    static int getNumWatched();
};

} // namespace vexlo
