#include "daw/http2/ClosableSocket.h"

#include <algorithm>

#if JUCE_WINDOWS
 #include <winsock2.h>
#else
 #include <cerrno>
 #include <poll.h>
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

// Waits until the socket can be read or written, at most timeoutMs (negative: no limit). A
// shutdown from close() makes it ready at once, and the recv or send that follows fails.
static bool waitUntilReady (juce::StreamingSocket& socket, bool forReading, int timeoutMs)
{
    const auto handle = socket.getRawSocketHandle();

   #if JUCE_WINDOWS
    WSAPOLLFD entry { static_cast<SOCKET> (handle), static_cast<SHORT> (forReading ? POLLRDNORM : POLLWRNORM), 0 };
    return WSAPoll (&entry, 1, timeoutMs) > 0;
   #else
    pollfd entry { handle, static_cast<short> (forReading ? POLLIN : POLLOUT), 0 };

    for (;;)
    {
        const auto result = ::poll (&entry, 1, timeoutMs);

        if (result >= 0)
            return result > 0;

        if (errno != EINTR)
            return true;   // let the recv or send report the failure
    }
   #endif
}

// A send to a peer that has gone must fail, not raise SIGPIPE and end the host process. It
// never blocks: the caller waits for room first, so a peer that stops reading cannot hold it.
static long sendSome (juce::StreamingSocket& socket, const void* data, size_t size)
{
   #if JUCE_WINDOWS
    return ::send (static_cast<SOCKET> (socket.getRawSocketHandle()), static_cast<const char*> (data), static_cast<int> (size), 0);
   #else
    return static_cast<long> (::send (socket.getRawSocketHandle(), data, size, MSG_NOSIGNAL | MSG_DONTWAIT));
   #endif
}

static long receiveSome (juce::StreamingSocket& socket, void* data, size_t size)
{
   #if JUCE_WINDOWS
    return ::recv (static_cast<SOCKET> (socket.getRawSocketHandle()), static_cast<char*> (data), static_cast<int> (size), 0);
   #else
    return static_cast<long> (::recv (socket.getRawSocketHandle(), data, size, MSG_DONTWAIT));
   #endif
}

static bool wouldBlock()
{
   #if JUCE_WINDOWS
    const auto code = WSAGetLastError();
    return code == WSAEWOULDBLOCK || code == WSAEINTR;
   #else
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
   #endif
}

static int millisecondsLeft (juce::uint32 deadline)
{
    const auto now = juce::Time::getMillisecondCounter();
    return deadline > now ? static_cast<int> (deadline - now) : 0;
}

// Moves size octets, one call of step (offset) at a time, each returning the octets it moved or
// a negative number when it would block. A send's limit counts from the last octets the peer
// took, a receive's from the start; a negative limit waits without end.
template <typename Step>
static ClosableSocket::Result transferAll (juce::StreamingSocket& socket, bool sending, size_t size, int limitMs, Step step)
{
    using Result = ClosableSocket::Result;

    const auto limit = static_cast<juce::uint32> (std::max (limitMs, 0));
    auto deadline = juce::Time::getMillisecondCounter() + limit;
    auto result = socket.isConnected() ? Result::done : Result::failed;
    size_t moved = 0;

    while (moved < size && result == Result::done)
    {
        const auto count = step (moved);

        if (count > 0)
        {
            moved += static_cast<size_t> (count);

            if (sending)
                deadline = juce::Time::getMillisecondCounter() + limit;
        }
        else if (count < 0 && wouldBlock())
        {
            const auto wait = limitMs < 0 ? -1 : millisecondsLeft (deadline);

            if (! waitUntilReady (socket, ! sending, wait) && wait >= 0)
                result = Result::timedOut;
        }
        else
        {
            result = Result::failed;   // orderly close, reset or shutdown
        }
    }

    return result;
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

   #if JUCE_WINDOWS
    // JUCE leaves a connected socket blocking, and Windows has no per-call flag against that:
    // every send and read here waits in poll, never inside the call.
    u_long nonBlocking = 1;
    ioctlsocket (static_cast<SOCKET> (fresh->getRawSocketHandle()), FIONBIO, &nonBlocking);
   #endif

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

ClosableSocket::Result ClosableSocket::send (const void* data, size_t size, int stallLimitMs)
{
    auto* s = acquire();

    if (s == nullptr)
        return Result::failed;

    const auto* octets = static_cast<const uint8_t*> (data);
    const auto result = transferAll (*s, true, size, stallLimitMs,
                                     [&] (size_t offset) { return sendSome (*s, octets + offset, size - offset); });
    release();
    return result;
}

ClosableSocket::Result ClosableSocket::receive (void* data, size_t size, int timeoutMs)
{
    if (size == 0)
        return Result::done;

    auto* s = acquire();

    if (s == nullptr)
        return Result::failed;

    auto* octets = static_cast<uint8_t*> (data);
    const auto result = transferAll (*s, false, size, timeoutMs,
                                     [&] (size_t offset) { return receiveSome (*s, octets + offset, size - offset); });
    release();
    return result;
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
