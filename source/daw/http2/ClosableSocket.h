#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace vexlo::http2
{

/** A TCP connection that one thread reads and writes while any thread may close it.

    close() from another thread shuts the socket down, which wakes a receive blocked on it,
    then waits until that receive has left the socket before the socket is freed. A send or
    receive that starts after close() fails at once.
*/
class ClosableSocket
{
public:
    ClosableSocket() = default;
    ~ClosableSocket();

    /** Closes any previous connection, then connects. False also when close() ran meanwhile. */
    bool open (const std::string& host, int port, int timeoutMs);

    void close();

    /** A socket exists and reports itself connected. */
    bool isOpen() const;

    enum class Result
    {
        done,
        failed,     // closed, reset or shut down
        timedOut
    };

    /** Sends all the octets, waiting while the peer reads them. Times out when the peer has
        taken nothing for stallLimitMs; a negative limit waits without end.
    */
    Result send (const void* data, size_t size, int stallLimitMs);

    /** Waits until exactly size octets arrived, at most timeoutMs in all (negative: no limit). */
    Result receive (void* data, size_t size, int timeoutMs);

private:
    juce::StreamingSocket* acquire();
    void release();

    mutable std::mutex lock;
    std::condition_variable idle;
    std::unique_ptr<juce::StreamingSocket> socket;
    int users = 0;
    uint64_t closeCount = 0;
};

} // namespace vexlo::http2
