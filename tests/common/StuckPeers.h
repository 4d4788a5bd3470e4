#pragma once

#include <mutex>
#include <thread>
#include <vector>

namespace vexlo::test
{

/** A loopback port whose service is too busy to take connections: it listens but never
    accepts, and its accept queue is full, so a TCP connect to it hangs until its time-out.
*/
class FullAcceptQueue
{
public:
    FullAcceptQueue();
    ~FullAcceptQueue();

    int getPort() const noexcept   { return port; }

private:
    int listener = -1;
    int port = 0;
    std::vector<int> queued;
};

/** A loopback port whose service takes every connection and never says a word. */
class SilentPeer
{
public:
    SilentPeer();
    ~SilentPeer();

    int getPort() const noexcept   { return port; }

private:
    int listener = -1;
    int port = 0;
    std::mutex lock;
    std::vector<int> accepted;
    std::thread thread;
};

} // namespace vexlo::test
