#include "daw/http2/ClosableSocket.h"

#include "daw/http2/HostLookup.h"

#include <algorithm>
#include <chrono>

#if JUCE_WINDOWS
 #include <winsock2.h>
 #include <ws2tcpip.h>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <netinet/in.h>
 #include <netinet/tcp.h>
 #include <poll.h>
 #include <sys/socket.h>
 #include <unistd.h>
#endif

namespace vexlo::http2
{

using Handle = ClosableSocket::Handle;
using Clock = std::chrono::steady_clock;

#if JUCE_WINDOWS
static const Handle invalidHandle = static_cast<Handle> (INVALID_SOCKET);
#else
static constexpr Handle invalidHandle = -1;
#endif

static void closeHandle (Handle handle)
{
   #if JUCE_WINDOWS
    ::closesocket (static_cast<SOCKET> (handle));
   #else
    ::close (handle);
   #endif
}

// Wakes a receive blocked on the socket without releasing the handle, so the handle cannot
// be reused by another connection while the reader still holds it.
static void shutdownHandle (Handle handle)
{
   #if JUCE_WINDOWS
    ::shutdown (static_cast<SOCKET> (handle), SD_BOTH);
   #else
    ::shutdown (handle, SHUT_RDWR);
   #endif
}

enum class Readiness { ready, woken, timedOut };

static int millisecondsUntil (Clock::time_point deadline)
{
    if (deadline == Clock::time_point::max())
        return -1;

    // Rounded up, so that poll never returns just before the deadline and spins.
    const auto left = std::chrono::ceil<std::chrono::milliseconds> (deadline - Clock::now()).count();
    return static_cast<int> (std::clamp<decltype (left)> (left, 0, 0x7fffffff));
}

// Waits until the socket can be read or written, the wake is signalled or the deadline passes.
// A signal that interrupts the wait does not move the deadline. A shutdown from close() makes
// the socket ready at once, and the recv or send that follows fails.
static Readiness waitUntilReady (Handle handle, bool forReading, const WakeSignal& wake, Clock::time_point deadline)
{
    for (;;)
    {
        if (wake.isSignalled())
            return Readiness::woken;

        auto timeoutMs = millisecondsUntil (deadline);

       #if JUCE_WINDOWS
        // WSAPoll cannot watch anything but sockets: the wake is looked at every few milliseconds.
        constexpr int wakeCheckMs = 5;
        timeoutMs = timeoutMs < 0 ? wakeCheckMs : std::min (timeoutMs, wakeCheckMs);
        WSAPOLLFD entry { static_cast<SOCKET> (handle), static_cast<SHORT> (forReading ? POLLRDNORM : POLLWRNORM), 0 };
        const auto result = WSAPoll (&entry, 1, timeoutMs);

        if (result != 0)
            return Readiness::ready;   // ready, or an error that the recv or send reports
       #else
        pollfd entries[] = { { handle, static_cast<short> (forReading ? POLLIN : POLLOUT), 0 },
                             { wake.getPollHandle(), POLLIN, 0 } };
        const auto result = ::poll (entries, wake.getPollHandle() >= 0 ? 2 : 1, timeoutMs);

        if (result < 0 && errno == EINTR)
            continue;

        if (result < 0 || entries[0].revents != 0)
            return Readiness::ready;   // ready, or an error that the recv or send reports

        if (entries[1].revents != 0)
            return Readiness::woken;
       #endif

        if (deadline != Clock::time_point::max() && Clock::now() >= deadline)
            return Readiness::timedOut;
    }
}

static bool lastCallWouldBlock()
{
   #if JUCE_WINDOWS
    const auto code = WSAGetLastError();
    return code == WSAEWOULDBLOCK || code == WSAEINTR;
   #else
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
   #endif
}

// A send to a peer that has gone must fail, not raise SIGPIPE and end the host process. It
// never blocks: the caller waits for room first, so a peer that stops reading cannot hold it.
static long sendSome (Handle handle, const void* data, size_t size)
{
   #if JUCE_WINDOWS
    return ::send (static_cast<SOCKET> (handle), static_cast<const char*> (data), static_cast<int> (size), 0);
   #else
    return static_cast<long> (::send (handle, data, size, MSG_NOSIGNAL | MSG_DONTWAIT));
   #endif
}

static long receiveSome (Handle handle, void* data, size_t size)
{
   #if JUCE_WINDOWS
    return ::recv (static_cast<SOCKET> (handle), static_cast<char*> (data), static_cast<int> (size), 0);
   #else
    return static_cast<long> (::recv (handle, data, size, MSG_DONTWAIT));
   #endif
}

static Clock::time_point timeAfter (int limitMs)
{
    return limitMs < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds (limitMs);
}

// Moves size octets, one call of step (offset) at a time, each returning the octets it moved or
// a negative number when it would block. The wait ends at the deadline, or for a send when the
// peer has taken nothing for stallLimitMs (negative: no such limit), whichever comes first.
template <typename Step>
static ClosableSocket::Result transferAll (Handle handle, const WakeSignal& wake, bool sending, size_t size,
                                           int stallLimitMs, Clock::time_point deadline, size_t& moved, Step step)
{
    using Result = ClosableSocket::Result;

    auto stallDeadline = timeAfter (stallLimitMs);
    moved = 0;

    while (moved < size)
    {
        if (wake.isSignalled())
            return Result::failed;

        const auto count = step (moved);

        if (count > 0)
        {
            moved += static_cast<size_t> (count);
            stallDeadline = timeAfter (stallLimitMs);
        }
        else if (count < 0 && lastCallWouldBlock())
        {
            const auto readiness = waitUntilReady (handle, ! sending, wake, std::min (deadline, stallDeadline));

            if (readiness == Readiness::timedOut)
                return Result::timedOut;

            if (readiness == Readiness::woken)
                return Result::failed;
        }
        else
        {
            return Result::failed;   // orderly close, reset or shutdown
        }
    }

    return Result::done;
}

// Starts a connect that does not block; it completes, or fails, while the caller waits.
static Handle startConnect (const HostLookup::Address& address, bool& pending)
{
   #if JUCE_WINDOWS
    const auto handle = static_cast<Handle> (::socket (address.family, SOCK_STREAM, IPPROTO_TCP));

    if (handle == invalidHandle)
        return invalidHandle;

    // Every send and read here waits in poll, never inside the call.
    u_long nonBlocking = 1;
    ioctlsocket (static_cast<SOCKET> (handle), FIONBIO, &nonBlocking);

    const auto result = ::connect (static_cast<SOCKET> (handle), reinterpret_cast<const sockaddr*> (&address.storage),
                                   static_cast<int> (address.length));
    pending = result != 0 && WSAGetLastError() == WSAEWOULDBLOCK;
   #else
    const auto handle = ::socket (address.family, SOCK_STREAM, 0);

    if (handle < 0)
        return invalidHandle;

    ::fcntl (handle, F_SETFD, FD_CLOEXEC);
    ::fcntl (handle, F_SETFL, ::fcntl (handle, F_GETFL) | O_NONBLOCK);

    const auto result = ::connect (handle, reinterpret_cast<const sockaddr*> (&address.storage), address.length);
    pending = result != 0 && (errno == EINPROGRESS || errno == EINTR);
   #endif

    if (result != 0 && ! pending)
    {
        closeHandle (handle);
        return invalidHandle;
    }

    return handle;
}

static bool connectSucceeded (Handle handle)
{
    int error = 0;

   #if JUCE_WINDOWS
    int length = sizeof (error);
    return ::getsockopt (static_cast<SOCKET> (handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*> (&error), &length) == 0 && error == 0;
   #else
    socklen_t length = sizeof (error);
    return ::getsockopt (handle, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
   #endif
}

// Small calls go out at once, and buffers of a fixed size keep a peer that stops reading from
// taking more than a bounded amount.
static void setConnectionOptions (Handle handle)
{
    const int bufferSize = 65536, noDelay = 1;

   #if JUCE_WINDOWS
    const auto socket = static_cast<SOCKET> (handle);
    ::setsockopt (socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*> (&bufferSize), sizeof (bufferSize));
    ::setsockopt (socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*> (&bufferSize), sizeof (bufferSize));
    ::setsockopt (socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*> (&noDelay), sizeof (noDelay));
   #else
    ::setsockopt (handle, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof (bufferSize));
    ::setsockopt (handle, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof (bufferSize));
    ::setsockopt (handle, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof (noDelay));
   #endif
}

//==============================================================================
ClosableSocket::ClosableSocket()
    : handle (invalidHandle)
{
   #if JUCE_WINDOWS
    // The sockets here are made without JUCE's, which would otherwise have started Winsock.
    [[maybe_unused]] static const auto winsockStarted = []
    {
        WSADATA data;
        return WSAStartup (MAKEWORD (2, 2), &data) == 0;
    }();
   #endif
}

ClosableSocket::~ClosableSocket()
{
    close();
}

bool ClosableSocket::open (const std::string& host, int port, int timeoutMs)
{
    close();

    auto lookup = std::make_shared<HostLookup> (host, port);

    if (! begin (lookup))
        return false;

    return connectAny (lookup, timeoutMs);
}

bool ClosableSocket::begin (std::shared_ptr<HostLookup> lookup)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (stopped)
        return false;

    opening = std::move (lookup);
    closesAtOpen = closeCount;
    return true;
}

bool ClosableSocket::connectAny (const std::shared_ptr<HostLookup>& lookup, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (std::max (timeoutMs, 0));

    // Tried in turn, within the one time-out: "localhost" may name an address nobody listens on first.
    for (const auto& address : lookup->resolve (deadline))
    {
        bool pending = false;
        const auto candidate = startConnect (address, pending);

        if (candidate == invalidHandle)
            continue;

        const auto readiness = pending ? waitUntilReady (candidate, false, wake, deadline) : Readiness::ready;

        if (readiness == Readiness::ready && connectSucceeded (candidate))
            return finish (candidate);

        closeHandle (candidate);

        if (readiness != Readiness::ready)
            break;
    }

    return finish (invalidHandle);
}

bool ClosableSocket::finish (Handle connectedHandle)
{
    const std::lock_guard<std::mutex> guard (lock);
    opening.reset();

    const auto interrupted = stopped || closeCount != closesAtOpen;

    // A close that came during the connect signalled the wake for it alone.
    if (! stopped && closeCount != closesAtOpen)
        wake.clear();

    if (connectedHandle == invalidHandle)
        return false;

    if (interrupted)
    {
        closeHandle (connectedHandle);
        return false;
    }

    setConnectionOptions (connectedHandle);
    handle = connectedHandle;
    connected = true;
    return true;
}

void ClosableSocket::close()
{
    Handle closing = invalidHandle;

    {
        std::unique_lock<std::mutex> guard (lock);
        ++closeCount;

        if (opening != nullptr)
        {
            opening->cancel();
            wake.signal();
        }

        if (handle == invalidHandle)
            return;

        shutdownHandle (handle);
        idle.wait (guard, [this] { return users == 0; });
        closing = std::exchange (handle, invalidHandle);
        connected = false;
    }

    closeHandle (closing);
}

void ClosableSocket::stop()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopped = true;
        wake.signal();
    }

    close();
}

void ClosableSocket::resume()
{
    const std::lock_guard<std::mutex> guard (lock);
    stopped = false;

    if (opening == nullptr)
        wake.clear();
}

bool ClosableSocket::isOpen() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return handle != invalidHandle && connected;
}

ClosableSocket::Deadline ClosableSocket::deadlineAfter (int milliseconds)
{
    return timeAfter (milliseconds);
}

ClosableSocket::Result ClosableSocket::send (const void* data, size_t size, int stallLimitMs, Deadline deadline)
{
    Handle h = invalidHandle;

    if (! acquire (h))
        return Result::failed;

    const auto* octets = static_cast<const uint8_t*> (data);
    size_t sent = 0;
    const auto result = transferAll (h, wake, true, size, stallLimitMs, deadline, sent,
                                     [&] (size_t offset) { return sendSome (h, octets + offset, size - offset); });
    release();
    return result;
}

ClosableSocket::Result ClosableSocket::receive (void* data, size_t size, Deadline deadline, size_t& received)
{
    received = 0;

    if (size == 0)
        return Result::done;

    Handle h = invalidHandle;

    if (! acquire (h))
        return Result::failed;

    auto* octets = static_cast<uint8_t*> (data);
    const auto result = transferAll (h, wake, false, size, -1, deadline, received,
                                     [&] (size_t offset) { return receiveSome (h, octets + offset, size - offset); });
    release();
    return result;
}

bool ClosableSocket::acquire (Handle& result)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (handle == invalidHandle || ! connected || stopped)
        return false;

    ++users;
    result = handle;
    return true;
}

void ClosableSocket::release()
{
    const std::lock_guard<std::mutex> guard (lock);
    --users;
    idle.notify_all();
}

} // namespace vexlo::http2
