/*
 * Runs the decoder executable as a child process on a download and turns how it ended into a
 * DecodeResult. decode makes an eventfd that the TransferCancel can signal and a lifeline pipe
 * whose read end the child keeps, then launches the child. waitForExit then polls the exit notice
 * and the eventfd until the child exits, the deadline passes or the stop is cancelled. Past a
 * successful launch the child's group is ended and reaped before the status is read, and every
 * outcome but decoded deletes the output.
 */
#include "processor/TrackDecoder.h"

#include "platform/ChildProcessLauncher.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexlo
{

namespace
{
    constexpr const char* executableName = "vexlo-track-decoder";

    // Without a pidfd (kernels before 5.3) the child's end is looked for this often.
    constexpr int exitPollMs = 10;

    // Closes its descriptor on destruction, so each early return in decode releases what it
    // opened.
    struct Descriptor
    {
        explicit Descriptor (int d = -1) : fd (d) {}
        ~Descriptor() { reset(); }

        void reset()
        {
            if (fd >= 0)
                close (fd);

            fd = -1;
        }

        int fd;
        JUCE_DECLARE_NON_COPYABLE (Descriptor)
    };

    // Only a normal exit with a known code keeps its meaning; a signal or an unknown code counts
    // as refused.
    DecodeResult resultOf (int status)
    {
        if (! WIFEXITED (status))
            return DecodeResult::refused;

        switch (WEXITSTATUS (status))
        {
            case TrackDecoder::exitDecoded:         return DecodeResult::decoded;
            case TrackDecoder::exitInputUnreadable: return DecodeResult::inputUnreadable;
            case TrackDecoder::exitOutputFailed:    return DecodeResult::outputFailed;
            default:                                return DecodeResult::refused;
        }
    }

    /** Waits for the child's end, the deadline or the stop, whichever comes first; true when the
        child has exited (not reaped yet).
    */
    bool waitForExit (pid_t pid, int exitFd, int wakeFd, juce::uint32 deadline, TransferCancel& stop)
    {
        for (;;)
        {
            if (stop.isCancelled())
                return false;

            const auto now = juce::Time::getMillisecondCounter();

            if (now >= deadline)
                return false;

            // With no exit descriptor this is capped at exitPollMs, so waitid is retried every 10
            // ms.
            auto timeout = (int) (deadline - now);

            if (exitFd < 0)
            {
                siginfo_t info {};

                // WNOWAIT leaves the child unreaped, so endGroupAndReap can still collect its
                // status.
                if (waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                    return true;

                timeout = juce::jmin (timeout, exitPollMs);
            }

            // poll ignores a negative descriptor, so without a pidfd only the wake descriptor or
            // the timeout ends it.
            pollfd fds[2] = { { exitFd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };

            // An interrupted poll loops again, and the loop's top rechecks the stop and the
            // deadline.
            if (poll (fds, 2, timeout) < 0 && errno != EINTR)
                return false;

            if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                return true;
        }
    }
}

juce::File TrackDecoder::getExecutable()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (executableName);
}

DecodeResult TrackDecoder::decode (const juce::File& input, const juce::File& output, TransferCancel& stop)
{
    // Removes any stale output first, so the existsAsFile check below reflects this run only.
    output.deleteFile();

    const auto finish = [&] (DecodeResult result)
    {
        if (result != DecodeResult::decoded)
            output.deleteFile();

        return result;
    };

    // Lets a cancel wake the poll at once; if it cannot be made or attached, the result is
    // cancelled.
    Descriptor wake (eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK));

    if (wake.fd < 0 || ! stop.attachWakeDescriptor (wake.fd))
        return finish (DecodeResult::cancelled);

    // The child's input stays open for its whole life: when this process ends, however it
    // ends, the child sees it close and ends too.
    int lifeline[2] = { -1, -1 };

    if (pipe2 (lifeline, O_CLOEXEC) != 0)
    {
        stop.detachWakeDescriptor (wake.fd);
        return finish (DecodeResult::refused);
    }

    Descriptor childEnd (lifeline[0]), hostEnd (lifeline[1]);

    const auto pid = ChildProcessLauncher::launch (getExecutable(), { input.getFullPathName(), output.getFullPathName() },
                                                   childEnd.fd, -1);
    // Only the child keeps the read end; it sees end-of-file once hostEnd closes.
    childEnd.reset();

    if (pid <= 0)
    {
        stop.detachWakeDescriptor (wake.fd);
        return finish (DecodeResult::refused);
    }

    Descriptor exitNotice (ChildProcessLauncher::openExitNotice (pid));
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) wallLimitMs;
    const auto exited = waitForExit (pid, exitNotice.fd, wake.fd, deadline, stop);

    int status = 0;
    // Runs whether or not the child exited, so no child or group outlives the call.
    ChildProcessLauncher::endGroupAndReap (pid, &status);
    stop.detachWakeDescriptor (wake.fd);

    if (! exited)
        return finish (stop.isCancelled() ? DecodeResult::cancelled : DecodeResult::refused);

    const auto result = resultOf (status);
    // A zero exit that left no output file still counts as refused.
    return finish (result == DecodeResult::decoded && ! output.existsAsFile() ? DecodeResult::refused : result);
}

} // namespace vexlo
