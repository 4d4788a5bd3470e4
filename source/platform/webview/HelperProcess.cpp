#include "platform/webview/HelperProcess.h"

#include "platform/ChildProcessLauncher.h"
#include "platform/ChildProcessReaper.h"
#include "platform/webview/SharedHelper.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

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

    /** How long an editor waits for a helper it started to serve the folder: one that is
        ending may hold the folder for a while yet, and then the new one starts GTK and WebKit.
    */
    constexpr double sharedHelperStartMs = 30000.0;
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
    if (! isRunning())
        return;

    // The I/O thread leaves at once, after the frame it may be handing over: from here on no
    // callback runs, and nothing here waits for the helper.
    stopping = true;

    {
        const std::lock_guard<std::mutex> lock (outgoingLock);
        closeWhenSent = true;
    }

    signalThreadShouldExit();
    wake();
    waitForThreadToExit (-1);

    // The end of its input is the helper's sign to quit. It has a while to do so, time its
    // WebKit processes need to write what the page stored last; then its group is ended.
    // Both happen on the reaper's thread. A helper that died by itself is reaped already:
    // its pid may be another's by now.
    closeDescriptor (toHelper);
    closeDescriptor (fromHelper);
    closeDescriptor (wakeFd);

    // A shared helper is the reaper's already, and ends when its last view has gone.
    if (reaped || pid <= 0)
        closeDescriptor (exitFd);
    else
        ChildProcessReaper::endAndReap (pid, std::exchange (exitFd, -1), quitGraceMs);
}

std::unique_ptr<HelperProcess> HelperProcess::connectToShared (const juce::File& executable, const juce::File& userDataFolder,
                                                               FrameCallback onFrame, EndCallback onEnd)
{
    std::unique_ptr<HelperProcess> connection (new HelperProcess (std::move (onFrame), std::move (onEnd)));
    connection->wakeFd = eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);

    if (connection->wakeFd >= 0)
    {
        connection->shared = true;
        connection->findOrStartShared (executable, userDataFolder);
        connection->startThread();
    }

    return connection;
}

HelperProcess::HelperProcess (FrameCallback callback, EndCallback endCallback)
    : juce::Thread ("VexloWebViewIO"), onFrame (std::move (callback)), onEnd (std::move (endCallback))
{
}

void HelperProcess::findOrStartShared (const juce::File& executable, const juce::File& userDataFolder)
{
    // Nothing here waits: a connection is taken at once or not at all, and a helper started
    // is waited for on the I/O thread.
    folderFd = open (userDataFolder.getFullPathName().toRawUTF8(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    socketName = sharedhelper::socketName (std::getenv ("DISPLAY"));

    if (folderFd < 0 || (toHelper = sharedhelper::connectInFolder (folderFd, socketName)) >= 0)
        return;

    // Nobody serves the folder yet: a helper started for it says it does (or that another one
    // does) by closing its output.
    int ready[2] = { -1, -1 };
    auto input = open ("/dev/null", O_RDONLY | O_CLOEXEC);

    if (input >= 0 && executable.existsAsFile() && pipe2 (ready, O_CLOEXEC) == 0)
    {
        const auto child = ChildProcessLauncher::launch (executable, { "--user-data-folder", userDataFolder.getFullPathName(), sharedhelper::serveArgument },
                                        input, ready[1]);

        if (child > 0)
        {
            ChildProcessReaper::reapWhenEnded (child, ChildProcessLauncher::openExitNotice (child));
            readyFd = std::exchange (ready[0], -1);
        }
    }

    closeDescriptor (input);
    closeDescriptor (ready[0]);
    closeDescriptor (ready[1]);
}

bool HelperProcess::connectShared()
{
    if (toHelper < 0 && readyFd >= 0)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + sharedHelperStartMs;

        while (! threadShouldExit())
        {
            const auto left = end - juce::Time::getMillisecondCounterHiRes();
            pollfd fds[2] = { { readyFd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };

            if (left <= 0 || (poll (fds, 2, (int) std::ceil (left)) > 0 && fds[0].revents != 0))
                break;

            // Frames queued meanwhile wait for the connection.
            uint64_t count = 0;
            [[maybe_unused]] const auto readCount = read (wakeFd, &count, sizeof (count));
        }

        if (! threadShouldExit())
            toHelper = sharedhelper::connectInFolder (folderFd, socketName);
    }

    closeDescriptor (readyFd);
    closeDescriptor (folderFd);

    if (toHelper < 0)
        return false;

    // Two descriptors for one socket, so that writing can end on its own as on a pipe.
    fromHelper = fcntl (toHelper, F_DUPFD_CLOEXEC, 0);
    return fromHelper >= 0;
}

bool HelperProcess::send (helperframes::FrameType type, const std::string& payload)
{
    return send (type, { std::string_view (payload) });
}

bool HelperProcess::send (helperframes::FrameType type, std::initializer_list<std::string_view> payloadParts)
{
    if (! isRunning())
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

    // A shared helper is found, or started, here: the caller never waits for it.
    if (shared && ! connectShared())
    {
        {
            const std::lock_guard<std::mutex> lock (outgoingLock);
            outgoing.clear();
            closeWhenSent = true;
        }

        if (! threadShouldExit() && onEnd != nullptr)
            onEnd();

        return;
    }

    while (! threadShouldExit())
    {
        bool hasOutgoing = false;

        if (writing)
        {
            const std::lock_guard<std::mutex> lock (outgoingLock);
            hasOutgoing = writeOffset < inFlight.size() || ! outgoing.empty();

            if (! hasOutgoing && closeWhenSent)
            {
                shutdown (toHelper, SHUT_WR);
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
                if (! shared)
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

    // A helper that writes without pause must not keep the thread from leaving when told.
    while (! threadShouldExit())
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

    return true;
}

void HelperProcess::endGroupAndReap()
{
    ChildProcessLauncher::endGroupAndReap (pid);
    reaped = true;
}

} // namespace vexlo
