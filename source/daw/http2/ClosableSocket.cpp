#include "daw/http2/ClosableSocket.h"

#if JUCE_WINDOWS
 #include <winsock2.h>
#else
 #include <sys/socket.h>
#endif

namespace vexlo::http2
{

// Wakes a receive blocked on the socket without releasing the handle, so the handle cannot
// be reused by another connection while the reader still holds it.
static void shutdownHandle (juce::StreamingSocket& socket)
{
    const auto handle = socket.getRawSocketHandle();

    if (handle < 0)
        return;

   #if JUCE_WINDOWS
    ::shutdown (static_cast<SOCKET> (handle), SD_BOTH);
   #else
    ::shutdown (handle, SHUT_RDWR);
   #endif
}

// A send to a peer that has gone must fail, not raise SIGPIPE and end the host process.
static int sendOnce (juce::StreamingSocket& socket, const void* data, size_t size)
{
   #if JUCE_WINDOWS
    return socket.write (data, static_cast<int> (size));
   #else
    return static_cast<int> (::send (socket.getRawSocketHandle(), data, size, MSG_NOSIGNAL));
   #endif
}

ClosableSocket::~ClosableSocket()
{
    close();
}

bool ClosableSocket::open (const std::string& host, int port, int timeoutMs)
{
    close();

    uint64_t closesBefore = 0;
    {
        const std::lock_guard<std::mutex> guard (lock);
        closesBefore = closeCount;
    }

    auto fresh = std::make_unique<juce::StreamingSocket>();

    if (! fresh->connect (juce::String::fromUTF8 (host.c_str()), port, timeoutMs))
        return false;

    const std::lock_guard<std::mutex> guard (lock);

    if (closeCount != closesBefore)
        return false;

    socket = std::move (fresh);
    return true;
}

void ClosableSocket::close()
{
    std::unique_ptr<juce::StreamingSocket> closing;
    {
        std::unique_lock<std::mutex> guard (lock);
        ++closeCount;

        if (socket == nullptr)
            return;

        shutdownHandle (*socket);
        idle.wait (guard, [this] { return users == 0; });
        closing = std::move (socket);
    }
}

bool ClosableSocket::isOpen() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return socket != nullptr && socket->isConnected();
}

bool ClosableSocket::send (const void* data, size_t size)
{
    auto* s = acquire();

    if (s == nullptr)
        return false;

    const bool sent = s->isConnected() && sendOnce (*s, data, size) == static_cast<int> (size);
    release();
    return sent;
}

bool ClosableSocket::receive (void* data, size_t size)
{
    if (size == 0)
        return true;

    auto* s = acquire();

    if (s == nullptr)
        return false;

    // Sizes stay within one HTTP/2 frame (at most 16 MiB), well inside an int.
    const bool received = s->isConnected() && s->read (data, static_cast<int> (size), true) == static_cast<int> (size);
    release();
    return received;
}

juce::StreamingSocket* ClosableSocket::acquire()
{
    const std::lock_guard<std::mutex> guard (lock);

    if (socket == nullptr)
        return nullptr;

    ++users;
    return socket.get();
}

void ClosableSocket::release()
{
    const std::lock_guard<std::mutex> guard (lock);
    --users;
    idle.notify_all();
}

} // namespace vexlo::http2
