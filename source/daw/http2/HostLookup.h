#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#if defined (_WIN32)
 #include <winsock2.h>
 #include <ws2tcpip.h>
#else
 #include <sys/socket.h>
#endif

namespace vexlo::http2
{

/** The addresses of one host and port, found without holding a connect that is told to give up.

    A numeric address and "localhost" are answered at once, without asking the system's
    resolver. Any other name is looked up on a thread of its own; cancel() ends the wait for it
    at once, and that thread then finishes by itself, touching nothing but this object, which it
    shares.
*/
struct HostLookup : public std::enable_shared_from_this<HostLookup>
{
    struct Address
    {
        int family = 0;
        sockaddr_storage storage {};
        socklen_t length = 0;
    };

    HostLookup (std::string host, int port);

    /** The addresses to try in order; none when the name is unknown, the deadline passed or
        cancel() came first.
    */
    std::vector<Address> resolve (std::chrono::steady_clock::time_point deadline);

    /** Ends resolve() at once, and any later call of it. Any thread. */
    void cancel();

private:
    static std::vector<Address> lookUp (const std::string& host, int port, bool numericOnly);

    const std::string host;
    const int port;

    std::mutex lock;
    std::condition_variable changed;
    bool finished = false, cancelled = false;
    std::vector<Address> found;
};

} // namespace vexlo::http2
