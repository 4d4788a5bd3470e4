/*
 * Keeps the child groups handed over by endAndReap and reapWhenEnded, with one detached thread,
 * started by the first add, that polls their pidfds (or checks with waitid where there is none)
 * beside an eventfd that wakes it when the list grows. A child whose grace runs out has its group
 * killed once. A child seen to have ended has its group killed and is reaped, its pidfd closed and
 * its entry dropped. The list is shared under one mutex, and the thread works on a copy of it each
 * round.
 */
#include "platform/ChildProcessReaper.h"

#include "platform/ChildProcessLauncher.h"
#include "platform/LingeringThreads.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vexlo
{

namespace
{
    class Reaper
    {
    public:
        /** Never destroyed: its thread may still run while static objects go. */
        static Reaper& get()
        {
            static auto* const reaper = new Reaper();
            return *reaper;
        }

        /** A negative grace never runs out. */
        void add (pid_t pid, int exitFd, int graceMs)
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                // The deadline is now plus grace. A negative grace sets killed from the start, so
                // the child is never killed for time and sets no timeout.
                watched.push_back ({ pid, exitFd, juce::Time::getMillisecondCounterHiRes() + graceMs, graceMs < 0 });

                if (! started)
                {
                    started = true;
                    LingeringThreads::pinModule();
                    std::thread ([this] { run(); }).detach();
                }
            }

            const uint64_t one = 1;
            // The eventfd count wakes the poll, so the new child's pidfd and deadline are seen at
            // once rather than after the old timeout.
            [[maybe_unused]] const auto written = write (wakeFd, &one, sizeof (one));
        }

        int count()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return (int) watched.size();
        }

    private:
        struct Child
        {
            pid_t pid;
            int exitFd;
            double deadline;
            bool killed; // or never to be: nothing is waited for but its end
        };

        Reaper() : wakeFd (eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

        static bool hasExited (const Child& child, const pollfd* exitPoll)
        {
            if (exitPoll != nullptr)
                return (exitPoll->revents & (POLLIN | POLLHUP | POLLERR)) != 0;

            // Without a pidfd: look without reaping, so the group stays ours to end first.
            siginfo_t info {};
            // With WNOHANG a child still running leaves si_pid at 0, so this is false. ECHILD
            // means the pid is no longer a child to wait for, and it counts as ended.
            return waitid (P_PID, (id_t) child.pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 ? info.si_pid == child.pid
                                                                                               : errno == ECHILD;
        }

        [[noreturn]] void run()
        {
            for (;;)
            {
                std::vector<Child> children;

                {
                    const std::lock_guard<std::mutex> guard (lock);
                    children = watched;
                }

                // Until the next deadline, or briefly when some child has no pidfd to wait on;
                // with nothing to watch, until there is.
                const auto now = juce::Time::getMillisecondCounterHiRes();
                // With deadlines 500 ms and 2000 ms away and one child without a pidfd, the wait
                // is 10 ms. With only children already killed, it is 60 s.
                double timeoutMs = children.empty() ? -1.0 : 60000.0;
                std::vector<pollfd> fds { { wakeFd, POLLIN, 0 } };

                for (const auto& child : children)
                {
                    if (! child.killed)
                        timeoutMs = std::min (timeoutMs, std::max (0.0, child.deadline - now));

                    if (child.exitFd >= 0)
                        fds.push_back ({ child.exitFd, POLLIN, 0 });
                    else
                        timeoutMs = std::min (timeoutMs, 10.0);
                }

                if (poll (fds.data(), (nfds_t) fds.size(), timeoutMs < 0 ? -1 : (int) std::ceil (timeoutMs)) < 0 && errno != EINTR)
                    juce::Thread::sleep (10);

                uint64_t count = 0;
                // The nonblocking read clears any pending wake count; with nothing written it
                // fails at once instead of waiting.
                [[maybe_unused]] const auto readCount = read (wakeFd, &count, sizeof (count));

                const auto later = juce::Time::getMillisecondCounterHiRes();
                size_t nextPoll = 1;

                for (auto& child : children)
                {
                    // fds[0] is the eventfd and the pidfds follow in the order of children, so the
                    // index moves only for children that added one.
                    const auto* exitPoll = child.exitFd >= 0 ? &fds[nextPoll++] : nullptr;

                    if (hasExited (child, exitPoll))
                    {
                        ChildProcessLauncher::endGroupAndReap (child.pid);

                        if (child.exitFd >= 0)
                            close (child.exitFd);

                        forget (child.pid);
                    }
                    else if (! child.killed && later >= child.deadline)
                    {
                        // markKilled stops further kills and drops its deadline from the timeout;
                        // the entry stays until its end is seen.
                        kill (-child.pid, SIGKILL);
                        markKilled (child.pid);
                    }
                }
            }
        }

        void forget (pid_t pid)
        {
            const std::lock_guard<std::mutex> guard (lock);
            watched.erase (std::remove_if (watched.begin(), watched.end(), [pid] (const Child& c) { return c.pid == pid; }),
                           watched.end());
        }

        void markKilled (pid_t pid)
        {
            const std::lock_guard<std::mutex> guard (lock);

            for (auto& child : watched)
                if (child.pid == pid)
                    child.killed = true;
        }

        const int wakeFd;
        std::mutex lock;
        std::vector<Child> watched; // guarded by lock
        bool started = false;       // guarded by lock
    };
}

void ChildProcessReaper::endAndReap (pid_t groupLeader, int exitFd, int graceMs)
{
    // Grace is clamped to zero, so this path always ends in a kill. Without a valid pid only the
    // descriptor is closed.
    if (groupLeader > 0)
        Reaper::get().add (groupLeader, exitFd, std::max (0, graceMs));
    else if (exitFd >= 0)
        close (exitFd);
}

void ChildProcessReaper::reapWhenEnded (pid_t groupLeader, int exitFd)
{
    if (groupLeader > 0)
        Reaper::get().add (groupLeader, exitFd, -1);
    else if (exitFd >= 0)
        close (exitFd);
}

int ChildProcessReaper::getNumWatched()
{
    return Reaper::get().count();
}

} // namespace vexlo
