#include "RawHttp2Peer.h"
#include "common/PtslSimulator.h"
#include "common/StuckPeers.h"

#include "daw/ProToolsAdapter.h"
#include "daw/http2/Http2Client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <thread>
#include <vector>

namespace vexlo::test
{
namespace
{

using Clock = std::chrono::steady_clock;

int countRequests (const PtslSimulator& simulator, int command)
{
    int count = 0;

    for (const auto& request : simulator.requests())
        if (static_cast<int> (request["command"]) == command)
            ++count;

    return count;
}

void waitForRequests (const PtslSimulator& simulator, int command, int count)
{
    while (countRequests (simulator, command) < count)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
}

// The stopping thread closes the connection under a command that waits for a held reply: the
// command must fail at once (it would otherwise succeed after the reply's delay) and nothing
// may touch the freed socket; the AddressSanitizer build of these tests checks the latter.
TEST (ConcurrentDisconnect, WakesACommandBlockedOnItsReply)
{
    PtslSimulator simulator;
    ASSERT_TRUE (simulator.isRunning());

    juce::DynamicObject::Ptr hold (new juce::DynamicObject());
    hold->setProperty ("command", 42);
    hold->setProperty ("delay_ms", 60000);
    simulator.setRules (juce::Array<juce::var> { juce::var (hold.get()) });

    ProToolsAdapter adapter ("127.0.0.1", simulator.getPort());
    ASSERT_TRUE (adapter.connect());

    for (int round = 1; round <= 3; ++round)
    {
        auto blocked = std::async (std::launch::async, [&] { return adapter.getSessionName(); });
        waitForRequests (simulator, 42, round);

        const auto start = Clock::now();
        adapter.disconnect();
        const auto result = blocked.get();
        const auto elapsed = std::chrono::duration<double, std::milli> (Clock::now() - start).count();

        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, "Failed to read frame");
        EXPECT_FALSE (adapter.isConnected());
        EXPECT_EQ (adapter.getSessionId(), "");
        RecordProperty ("disconnect_to_return_ms_round_" + std::to_string (round), std::to_string (elapsed));

        // The next registration opens a new connection, as the worker would.
        ASSERT_TRUE (adapter.connect());
    }
}

// The worker's stop comes once, at any moment: before the connect has begun, during the TCP
// connect, or while the handshake waits for the server's SETTINGS. Wherever it lands, the
// connect ends within moments, and a stopped client stays stopped until resumed.
TEST (ConcurrentDisconnect, AStopLandingAnywhereInAConnectEndsItAtOnce)
{
    FullAcceptQueue busy;
    RawHttp2Peer silent ([] (PeerConnection& connection)
    {
        connection.readClientHandshake();
        while (connection.readFrame()) {}   // never sends SETTINGS
    });

    const std::vector<std::pair<const char*, int>> peers { { "a service that takes no connection", busy.getPort() },
                                                           { "a server that never sends SETTINGS", silent.getPort() } };
    constexpr int rounds = 200;

    for (const auto& [name, port] : peers)
    {
        double longestMs = 0.0;

        for (int round = 0; round < rounds; ++round)
        {
            Http2Client client ("127.0.0.1", port);
            std::atomic<bool> started { false };
            auto connecting = std::async (std::launch::async, [&] { started = true; return client.connect(); });

            while (! started) {}

            // Moments from before the connect to well into the handshake, in 2 µs steps.
            std::this_thread::sleep_for (std::chrono::microseconds (2 * round));

            const auto stopAt = Clock::now();
            client.stop();

            ASSERT_EQ (connecting.wait_for (std::chrono::seconds (3)), std::future_status::ready) << name << ", round " << round;
            longestMs = std::max (longestMs, std::chrono::duration<double, std::milli> (Clock::now() - stopAt).count());

            EXPECT_FALSE (connecting.get()) << name;
            EXPECT_FALSE (client.isConnected()) << name;
            EXPECT_FALSE (client.connect()) << name << ": a stopped client connects again only once resumed";
        }

        std::cout << "connect to " << name << ": longest from stop to return " << longestMs << " ms\n";
        EXPECT_LT (longestMs, 1000.0) << name;
    }
}

// A call that the server never answers fails at its deadline with a text that says so, and the
// connection is closed: the answer may still come, and must not be taken for the next call's.
TEST (ConcurrentDisconnect, ACallNeverAnsweredFailsAtItsDeadline)
{
    PtslSimulator simulator;
    ASSERT_TRUE (simulator.isRunning());
    simulator.setRules (juce::Array<juce::var> { rule (42, { { "delay_ms", 60000 }, { "times", 1 } }) });

    ProToolsAdapter adapter ("127.0.0.1", simulator.getPort());
    adapter.setCommandTimeout (1500);
    ASSERT_TRUE (adapter.connect());

    const auto started = Clock::now();
    const auto result = adapter.getSessionName();
    const auto elapsedMs = std::chrono::duration<double, std::milli> (Clock::now() - started).count();

    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "Deadline exceeded: no reply within 1500 ms");
    EXPECT_GE (elapsedMs, 1450.0);
    EXPECT_LT (elapsedMs, 4000.0);
    EXPECT_FALSE (adapter.isConnected());

    ASSERT_TRUE (adapter.connect());
    EXPECT_TRUE (adapter.getSessionName().ok);
}

// A call that replaces a connection lost between calls is still the owner's to stop: a close()
// while the new connection waits for the server's SETTINGS ends the call at once, and nothing
// connects again behind the owner's back.
TEST (ConcurrentDisconnect, ACloseWhileALostConnectionIsReplacedKeepsTheClientClosed)
{
    std::atomic<int> connections { 0 };
    std::promise<void> secondAccepted;

    RawHttp2Peer peer ([&] (PeerConnection& connection)
    {
        if (++connections == 1)
        {
            connection.handshake();
            connection.close();   // lost while idle
            return;
        }

        if (connections == 2)
            secondAccepted.set_value();

        connection.readClientHandshake();
        while (connection.readFrame()) {}   // never sends SETTINGS
    });

    Http2Client client ("127.0.0.1", peer.getPort());
    ASSERT_TRUE (client.connect());
    peer.waitForConnections (1);
    std::this_thread::sleep_for (std::chrono::milliseconds (200));   // the close has arrived

    auto calling = std::async (std::launch::async, [&] { return client.unaryCall ("/ptsl.PTSL/SendGrpcRequest", { 1, 2, 3 }); });
    secondAccepted.get_future().wait();
    std::this_thread::sleep_for (std::chrono::milliseconds (50));   // inside the handshake's wait, most likely

    const auto start = Clock::now();
    client.close();
    ASSERT_EQ (calling.wait_for (std::chrono::seconds (3)), std::future_status::ready);
    const auto elapsedMs = std::chrono::duration<double, std::milli> (Clock::now() - start).count();

    EXPECT_FALSE (calling.get().has_value());
    EXPECT_FALSE (client.isConnected());
    EXPECT_FALSE (client.checkConnection());
    EXPECT_LT (elapsedMs, 1000.0);
    std::printf ("  close to the call's return: %.1f ms\n", elapsedMs);

    // Nothing opened a third connection.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    EXPECT_EQ (connections, 2);
}

} // namespace
} // namespace vexlo::test
