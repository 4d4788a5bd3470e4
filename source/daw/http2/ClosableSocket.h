#pragma once

#include "daw/http2/WakeSignal.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace vexlo::http2
{

struct HostLookup;

/** A TCP connection that one thread opens, reads and writes while any thread may close or
    stop it.

    close() from another thread shuts the socket down, which wakes a receive blocked on it,
    then waits until that receive has left the socket before the socket is freed; a connect
    under way gives up. stop() does the same and stays in force: every open, send and receive
    fails at once, the one under way and every later one, until resume(). So a stop can land
    before, during or after a connect and is never lost.

    Every wait has an absolute deadline, which the caller gives and nothing moves: not a
    signal, not the octets that arrive, not a later wait of the same call.
*/
class ClosableSocket
{
public:
    ClosableSocket();
    ~ClosableSocket();

    /** Closes any previous connection, then resolves the host and connects, in all at most
        timeoutMs. False also when close() or stop() ran meanwhile, and at once while stopped.
    */
    bool open (const std::string& host, int port, int timeoutMs);

    void close();

    /** Closes the connection and makes every wait fail at once until resume(). Any thread. */
    void stop();

    /** Takes back a stop: the next open connects again. */
    void resume();

    bool isStopped() const noexcept    { return stopped.load(); }

    /** A socket exists and is connected. */
    bool isOpen() const;

    enum class Result
    {
        done,
        failed,     // closed, stopped, reset or shut down
        timedOut
    };

    using Clock = std::chrono::steady_clock;
    using Deadline = Clock::time_point;

    /** The moment milliseconds from now; a negative count never comes. */
    static Deadline deadlineAfter (int milliseconds);

    /** Sends all the octets, waiting while the peer reads them. Times out when the peer has
        taken nothing for stallLimitMs (negative: no such limit), or at the deadline.
    */
    Result send (const void* data, size_t size, int stallLimitMs, Deadline deadline = Deadline::max());

    /** Waits until exactly size octets arrived, at most until the deadline; a deadline that has
        passed takes only what has arrived. received tells how many came, also on a failure.
    */
    Result receive (void* data, size_t size, Deadline deadline, size_t& received);

   #if JUCE_WINDOWS
    using Handle = juce::pointer_sized_uint;
   #else
    using Handle = int;
   #endif

private:
    bool connectAny (const std::shared_ptr<HostLookup>& lookup, int timeoutMs);
    bool begin (std::shared_ptr<HostLookup> lookup);
    bool finish (Handle connectedHandle);
    bool acquire (Handle& result);
    void release();

    mutable std::mutex lock;
    std::condition_variable idle;
    Handle handle;
    bool connected = false;
    int users = 0;
    uint64_t closeCount = 0;
    uint64_t closesAtOpen = 0;
    std::shared_ptr<HostLookup> opening;   // while an open is under way; under lock
    std::atomic<bool> stopped { false };
    WakeSignal wake;                       // signalled while stopped, or by a close during an open
};

} // namespace vexlo::http2
