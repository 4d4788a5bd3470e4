// The page's status query through the DAW worker, over a DAW whose frames arrive in pieces far
// apart between commands: the worker never waits for the rest of a frame before it answers.

#include "RawHttp2Peer.h"

#include "daw/DawBridge.h"
#include "daw/ProToolsAdapter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <thread>

namespace vexlo::test
{
namespace
{

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

juce::var statusOf (DawBridge& bridge)
{
    auto answer = std::make_shared<std::promise<juce::var>>();
    auto reply = answer->get_future();
    bridge.getStatus ([answer] (juce::var value) { answer->set_value (value); });
    return reply.wait_for (std::chrono::seconds (30)) == std::future_status::ready ? reply.get() : juce::var();
}

TEST (BridgeStatus, AnswersInMillisecondsWhileTheDawTricklesFramesBetweenCommands)
{
    constexpr int trickledPings = 8;
    std::atomic<bool> trickleDone { false }, registered { false };
    std::atomic<int> connections { 0 };

    RawHttp2Peer peer ([&] (PeerConnection& connection)
    {
        ++connections;
        connection.handshake();

        // The registration: an empty PTSL reply is a success without a session id.
        if (const auto stream = connection.readRequest())
            connection.reply (*stream, {});

        // The trickle starts once the worker has answered the page as registered.
        for (int i = 0; i < 1000 && ! registered; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        for (int i = 0; i < trickledPings; ++i)
            connection.sendCut (http2::ping, 0, 0, Bytes (8, static_cast<uint8_t> (i)), 250);

        trickleDone = true;

        while (connection.readFrame()) {}
    });

    SharedPlaybackState state;
    auto bridge = std::make_unique<DawBridge> (state, std::make_unique<ProToolsAdapter> ("127.0.0.1", peer.getPort()));

    // The first query connects and registers.
    ASSERT_TRUE (static_cast<bool> (statusOf (*bridge)["connected"]));
    registered = true;

    auto longestMs = 0.0;
    int queries = 0;

    while (! trickleDone)
    {
        const auto start = Clock::now();
        EXPECT_TRUE (static_cast<bool> (statusOf (*bridge)["connected"]));
        longestMs = std::max (longestMs, std::chrono::duration<double, std::milli> (Clock::now() - start).count());
        ++queries;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    // A query looks at the connection twice (the worker's check before the task, the task's own).
    std::cout << queries << " status queries while PINGs trickled, the longest " << longestMs << " ms\n";
    EXPECT_LT (longestMs, 2 * Http2Client::betweenCallsLimitMs + 80.0);
    EXPECT_EQ (connections, 1);

    bridge.reset();
}

} // namespace
} // namespace vexlo::test
