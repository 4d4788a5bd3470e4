/*
 * Turns a host and port into socket addresses for stream connections, in the order the resolver
 * gives them. Loopback names and numeric addresses are answered on the calling thread. Any other
 * name goes to a lingering thread that holds a shared reference, stores its result under the lock
 * and signals the condition variable, while resolve waits for that, a cancel or the deadline. The
 * object must be owned by a shared pointer before resolve asks the system resolver.
 */
#include "daw/http2/HostLookup.h"

#include "platform/AsciiText.h"
#include "platform/LingeringThreads.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

#if defined (_WIN32)
 #include <ws2tcpip.h>
#else
 #include <netdb.h>
#endif

namespace vexlo::http2
{

HostLookup::HostLookup (std::string hostName, int portNumber)
    : host (std::move (hostName)), port (portNumber)
{
}

static bool isLocalhost (const std::string& name)
{
    return ascii::equalsIgnoreCase (name, "localhost");
}

std::vector<HostLookup::Address> HostLookup::lookUp (const std::string& name, int portNumber, bool numericOnly)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV is set because the port is always passed as decimal digits; with numericOnly
    // the resolver only parses the name and does no name lookup.
    hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);

    addrinfo* info = nullptr;
    std::vector<Address> addresses;

    if (::getaddrinfo (name.c_str(), std::to_string (portNumber).c_str(), &hints, &info) != 0)
        return addresses;

    for (auto* entry = info; entry != nullptr; entry = entry->ai_next)
    {
        // Addresses that would not fit the fixed storage are skipped rather than cut short.
        if (entry->ai_addrlen > sizeof (sockaddr_storage))
            continue;

        Address address;
        address.family = entry->ai_family;
        std::memcpy (&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = static_cast<socklen_t> (entry->ai_addrlen);
        addresses.push_back (address);
    }

    ::freeaddrinfo (info);
    return addresses;
}

std::vector<HostLookup::Address> HostLookup::resolve (std::chrono::steady_clock::time_point deadline)
{
    // The loopback name means the loopback addresses on every system: nothing to ask for.
    if (isLocalhost (host))
    {
        auto addresses = lookUp ("127.0.0.1", port, true);
        const auto v6 = lookUp ("::1", port, true);
        addresses.insert (addresses.end(), v6.begin(), v6.end());
        return addresses;
    }

    if (auto numeric = lookUp (host, port, true); ! numeric.empty())
        return numeric;

    {
        const std::lock_guard<std::mutex> guard (lock);

        // This is checked before a thread is started, so a cancel that came earlier costs no
        // lookup.
        if (cancelled)
            return {};
    }

    // The system's resolver cannot be interrupted: it answers into this object, which the
    // thread keeps alive, and a wait that gave up no longer looks at it.
    LingeringThreads::run ([self = shared_from_this()]
    {
        auto addresses = lookUp (self->host, self->port, false);
        const std::lock_guard<std::mutex> guard (self->lock);
        self->found = std::move (addresses);
        self->finished = true;
        self->changed.notify_all();
    });

    std::unique_lock<std::mutex> guard (lock);
    // The predicate also covers a result or cancel that arrived before the wait began. A lookup
    // that finishes after the deadline fills found only after this call has returned.
    changed.wait_until (guard, deadline, [this] { return finished || cancelled; });
    return finished && ! cancelled ? found : std::vector<Address>();
}

void HostLookup::cancel()
{
    const std::lock_guard<std::mutex> guard (lock);
    cancelled = true;
    changed.notify_all();
}

} // namespace vexlo::http2
