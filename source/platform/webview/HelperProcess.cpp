#include "platform/webview/HelperProcess.h"

#include "platform/ChildProcessLauncher.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexlo
{

namespace
{
    void closeDescriptor (int& fd)
    {
        if (fd >= 0)
            close (fd);

        fd = -1;
    }
}

HelperProcess::HelperProcess (const juce::File& executable, const juce::StringArray& arguments,
                              FrameCallback callback, EndCallback endCallback)
    : juce::Thread ("VexloWebViewIO"), onFrame (std::move (callback)), onEnd (std::move (endCallback))
{
    int toChild[2] = { -1, -1 }, fromChild[2] = { -1, -1 };

    // Close-on-exec everywhere: no other child of the host inherits an end of these pipes,
    // which would keep the helper from seeing its input end.
    if (pipe2 (toChild, O_CLOEXEC) != 0)
        return;

    if (pipe2 (fromChild, O_CLOEXEC) != 0)
    {
        closeDescriptor (toChild[0]);
        closeDescriptor (toChild[1]);
        return;
    }

    wakeFd = eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    pid = wakeFd >= 0 && executable.existsAsFile() ? ChildProcessLauncher::launch (executable, arguments, toChild[0], fromChild[1]) : -1;

    closeDescriptor (toChild[0]);
    closeDescriptor (fromChild[1]);
    toHelper = toChild[1];
    fromHelper = fromChild[0];

    if (pid <= 0)
    {
        closeDescriptor (toHelper);
        closeDescriptor (fromHelper);
        closeDescriptor (wakeFd);
        return;
    }

    // Readable once the helper has exited, even while a process it left behind holds its
    // output open. Without it (an old kernel) the end of its output is the sign.
    exitFd = ChildProcessLauncher::openExitNotice (pid);

    fcntl (toHelper, F_SETFL, fcntl (toHelper, F_GETFL) | O_NONBLOCK);
    fcntl (fromHelper, F_SETFL, fcntl (fromHelper, F_GETFL) | O_NONBLOCK);
    startThread();
}

HelperProcess::~HelperProcess()
{
    if (pid <= 0)
        return;

    stopping = true;
    send (helperframes::FrameType::quit, {});

    {
        const std::lock_guard<std::mutex> lock (outgoingLock);
        closeWhenSent = true;
    }

    wake();

    // The thread ends when the helper closes its output, which it does as it exits.
    if (! waitForThreadToExit (2000) && ! reaped)
        kill (-pid, SIGKILL);

    signalThreadShouldExit();
    wake();
    waitForThreadToExit (-1);

    // A helper that died by itself was reaped by the thread: its pid may be another's by now.
    if (! reaped)
        reap();

    closeDescriptor (toHelper);
    closeDescriptor (fromHelper);
    closeDescriptor (wakeFd);
    closeDescriptor (exitFd);
}

bool HelperProcess::send (helperframes::FrameType type, const std::string& payload)
{
    return send (type, { std::string_view (payload) });
}

bool HelperProcess::send (helperframes::FrameType type, std::initializer_list<std::string_view> payloadParts)
{
    if (pid <= 0)
        return false;

    {
        const std::lock_guard<std::mutex> lock (outgoingLock);

        if (closeWhenSent || ! helperframes::appendFrame (outgoing, type, payloadParts))
            return false;
    }

    wake();
    return true;
}

void HelperProcess::wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = write (wakeFd, &one, sizeof (one));
}

void HelperProcess::run()
{
    // A helper that dies mid-write must give this thread EPIPE, not the host a SIGPIPE.
    sigset_t pipeSignal;
    sigemptyset (&pipeSignal);
    sigaddset (&pipeSignal, SIGPIPE);
    pthread_sigmask (SIG_BLOCK, &pipeSignal, nullptr);

    helperframes::FrameReader reader;
    bool writing = true;

    while (! threadShouldExit())
    {
        bool hasOutgoing = false;

        if (writing)
        {
            const std::lock_guard<std::mutex> lock (outgoingLock);
            hasOutgoing = writeOffset < inFlight.size() || ! outgoing.empty();

            if (! hasOutgoing && closeWhenSent)
            {
                closeDescriptor (toHelper);
                writing = false;
            }
        }

        pollfd fds[4] = { { fromHelper, POLLIN, 0 },
                          { wakeFd, POLLIN, 0 },
                          { hasOutgoing ? toHelper : -1, POLLOUT, 0 },
                          { exitFd, POLLIN, 0 } };

        if (poll (fds, 4, -1) < 0)
        {
            if (errno == EINTR)
                continue;

            break;
        }

        if ((fds[1].revents & POLLIN) != 0)
        {
            uint64_t count = 0;
            [[maybe_unused]] const auto readCount = read (wakeFd, &count, sizeof (count));
        }

        if ((fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0 && ! writePending())
        {
            inFlight.clear();
            writeOffset = 0;

            const std::lock_guard<std::mutex> lock (outgoingLock);
            outgoing.clear();
            closeWhenSent = true;
        }

        // Once the helper has exited, what it wrote is read to the end; then it has ended.
        const auto exited = (fds[3].revents & (POLLIN | POLLHUP | POLLERR)) != 0;

        if (((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 || exited) && (! readAvailable (reader) || exited))
        {
            // The helper closed its output: it has ended, or is ending. Unless it was asked to,
            // nothing of it may linger (WebKit's processes are in its group), and its owner
            // hears of it after every frame it sent.
            if (! stopping)
            {
                endGroupAndReap();

                {
                    const std::lock_guard<std::mutex> lock (outgoingLock);
                    outgoing.clear();
                    closeWhenSent = true;
                }

                if (onEnd != nullptr)
                    onEnd();
            }

            break;
        }
    }

    // Nothing will carry frames from here on; later ones are dropped instead of piling up.
    {
        const std::lock_guard<std::mutex> lock (outgoingLock);
        outgoing.clear();
        closeWhenSent = true;
    }

    // Drop the signal this thread may have caused while writing to a dead helper.
    const timespec noWait { 0, 0 };

    while (sigtimedwait (&pipeSignal, nullptr, &noWait) > 0) {}
}

bool HelperProcess::writePending()
{
    if (writeOffset == inFlight.size())
    {
        inFlight.clear();
        writeOffset = 0;

        const std::lock_guard<std::mutex> lock (outgoingLock);
        std::swap (inFlight, outgoing);
    }

    const auto written = write (toHelper, inFlight.data() + writeOffset, inFlight.size() - writeOffset);

    if (written < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;

    writeOffset += static_cast<size_t> (written);
    return true;
}

bool HelperProcess::readAvailable (helperframes::FrameReader& reader)
{
    char buffer[65536];

    for (;;)
    {
        const auto count = read (fromHelper, buffer, sizeof (buffer));

        if (count < 0 && errno == EINTR)
            continue;

        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;

        if (count <= 0)
            return false;

        reader.append (buffer, static_cast<size_t> (count));

        while (auto frame = reader.next())
            onFrame (std::move (*frame));
    }
}

void HelperProcess::endGroupAndReap()
{
    ChildProcessLauncher::endGroupAndReap (pid);
    reaped = true;
}

void HelperProcess::reap()
{
    int status = 0;

    for (int attempt = 0; attempt < 200; ++attempt)
    {
        const auto result = waitpid (pid, &status, WNOHANG);

        if (result == pid || (result < 0 && errno != EINTR))
            return;

        juce::Thread::sleep (10);
    }

    kill (-pid, SIGKILL);

    while (waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
}

} // namespace vexlo
