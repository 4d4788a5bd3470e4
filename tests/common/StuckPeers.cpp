#include "StuckPeers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexlo::test
{

namespace
{
    sockaddr_in loopback (int port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons (static_cast<uint16_t> (port));
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        return address;
    }

    int listenOnLoopback (int backlog, int& port)
    {
        const auto handle = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        auto address = loopback (0);
        socklen_t length = sizeof (address);

        ::bind (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        ::listen (handle, backlog);
        ::getsockname (handle, reinterpret_cast<sockaddr*> (&address), &length);
        port = ntohs (address.sin_port);
        return handle;
    }

    /** A connect that is not taken within the wait: the queue is full. */
    bool connectCompletes (int port, std::vector<int>& handles)
    {
        const auto handle = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const auto address = loopback (port);
        handles.push_back (handle);

        if (::connect (handle, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
            return true;

        pollfd entry { handle, POLLOUT, 0 };
        return ::poll (&entry, 1, 200) == 1;
    }
}

FullAcceptQueue::FullAcceptQueue()
{
    listener = listenOnLoopback (0, port);

    // The kernel takes a connection or two beyond the backlog; after that, SYNs are dropped.
    for (int i = 0; i < 16 && connectCompletes (port, queued); ++i) {}
}

FullAcceptQueue::~FullAcceptQueue()
{
    for (const auto handle : queued)
        ::close (handle);

    ::close (listener);
}

SilentPeer::SilentPeer()
{
    listener = listenOnLoopback (64, port);

    thread = std::thread ([this]
    {
        for (;;)
        {
            const auto handle = ::accept (listener, nullptr, nullptr);

            if (handle < 0)
                return;

            // Long-held connections stay open; the oldest go once the client has long left, so
            // that many rounds do not run out of descriptors.
            const std::lock_guard<std::mutex> guard (lock);
            accepted.push_back (handle);

            if (accepted.size() > 64)
            {
                ::close (accepted.front());
                accepted.erase (accepted.begin());
            }
        }
    });
}

SilentPeer::~SilentPeer()
{
    // Wakes the accept, which then fails.
    ::shutdown (listener, SHUT_RDWR);
    thread.join();
    ::close (listener);

    for (const auto handle : accepted)
        ::close (handle);
}

} // namespace vexlo::test
