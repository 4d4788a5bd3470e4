// The Pro Tools adapter against three real gRPC servers: the C++ simulator and PTSL servers on
// Node.js's @grpc/grpc-js and on Python's grpcio, each with its own default frame size, windows,
// keepalive and shutdown.

#include "common/PtslSimulator.h"

#include "daw/ProToolsAdapter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace vexlo::test
{
namespace
{

using Stack = PtslSimulator::Stack;

juce::var rules (std::initializer_list<juce::var> list)
{
    return juce::Array<juce::var> (list);
}

std::string stackName (const ::testing::TestParamInfo<Stack>& info)
{
    switch (info.param)
    {
        case Stack::grpcCpp:    return "GrpcCpp";
        case Stack::grpcNode:   return "GrpcNode";
        case Stack::grpcPython: return "GrpcPython";
    }

    return "Unknown";
}

class GrpcServers : public ::testing::TestWithParam<Stack>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server->isRunning());
    }

    /** Waits a bounded time until the server has logged this many requests of a command. */
    bool waitForRequests (int command, int count)
    {
        for (int i = 0; i < 500; ++i)
        {
            if (server->requests (command).size() >= count)
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return false;
    }

    std::unique_ptr<PtslSimulator> server = std::make_unique<PtslSimulator> (0, GetParam());
    ProToolsAdapter adapter { "127.0.0.1", server->getPort() };
};

TEST_P (GrpcServers, LargeRequestsAndRepliesSucceedRepeatedlyOnOneConnection)
{
    // A marker list of about 8 MB, as a session with many commented markers gives.
    const auto list = "{\"memory_locations\":[\"" + std::string (8'000'000, 'L') + "\"]}";
    server->setRules (rules ({ rule (69, { { "body", juce::String (list) } }) }));

    const std::string comments (1'000'000, 'c');
    std::vector<int> numbers (100'000);

    for (size_t i = 0; i < numbers.size(); ++i)
        numbers[i] = static_cast<int> (i) + 1;

    ASSERT_TRUE (adapter.connect());

    for (int round = 0; round < 3; ++round)
    {
        const auto created = adapter.createMarker (1, 1.0, 2.0, "long comments", comments);
        ASSERT_TRUE (created.ok) << round << ": " << created.error;

        const auto cleared = adapter.clearMarkers (numbers);
        ASSERT_TRUE (cleared.ok) << round << ": " << cleared.error;
        EXPECT_EQ (static_cast<int> (juce::JSON::parse (cleared.body)["success_count"]), 1) << round;

        const auto markers = adapter.getMarkers();
        ASSERT_TRUE (markers.ok) << round << ": " << markers.error;
        EXPECT_EQ (markers.body, list) << round;
    }

    EXPECT_TRUE (adapter.isConnected());
    EXPECT_EQ (server->requests (70).size(), 1);   // one registration: the connection was never lost
    EXPECT_EQ (server->lastBody (71)["comments"].toString().length(), 1'000'000);
    EXPECT_EQ (server->lastBody (61)["location_list"].size(), 100'000);
}

TEST_P (GrpcServers, AGracefulShutdownAnswersTheHeldCallThenTheNextCallConnectsAgain)
{
    server->setRules (rules ({ rule (42, { { "delay_ms", 700 } }) }));
    ASSERT_TRUE (adapter.connect());
    const auto port = server->getPort();

    auto held = std::async (std::launch::async, [this] { return adapter.getSessionName(); });
    ASSERT_TRUE (waitForRequests (42, 1));

    // SIGTERM: both servers send GOAWAY, finish the calls they hold, then end.
    server->stop();

    ASSERT_EQ (held.wait_for (std::chrono::seconds (20)), std::future_status::ready);
    const auto answer = held.get();
    EXPECT_TRUE (answer.ok) << answer.error;
    EXPECT_NE (answer.body.find ("session_name"), std::string::npos);

    // The connection takes no new call; the worker registers again first.
    EXPECT_FALSE (adapter.isConnected());

    server = std::make_unique<PtslSimulator> (port, GetParam());
    ASSERT_TRUE (server->isRunning());
    ASSERT_TRUE (adapter.connect());
    EXPECT_TRUE (adapter.getSessionName().ok);
}

TEST_P (GrpcServers, AGrpcErrorStatusFailsTheCallWithItsMessage)
{
    const auto message = juce::String::fromUTF8 ("dialog open: \xc3\xa9t\xc3\xa9");
    server->setRules (rules ({ rule (59, { { "times", 1 }, { "grpc_status", 9 }, { "grpc_message", message } }) }));
    ASSERT_TRUE (adapter.connect());

    const auto failed = adapter.getTransportState();
    EXPECT_FALSE (failed.ok);
    EXPECT_EQ (failed.error, "gRPC status 9: dialog open: \xc3\xa9t\xc3\xa9");

    // Only the call failed: the next command goes out on the same connection, without a new
    // connect() or registration.
    const auto next = adapter.getTransportState();
    EXPECT_TRUE (next.ok) << next.error;
    EXPECT_EQ (server->requests (70).size(), 1);
}

TEST_P (GrpcServers, ManyMarkersRightAfterAReconnectAreAllCreated)
{
    ASSERT_TRUE (adapter.connect());
    adapter.disconnect();
    ASSERT_TRUE (adapter.connect());

    int created = 0;

    for (int i = 0; i < 2000; ++i)
        created += adapter.createMarker (i + 1, i, i, "marker " + std::to_string (i), "") .ok ? 1 : 0;

    EXPECT_EQ (created, 2000);
    EXPECT_EQ (server->requests (71).size(), 2000);
}

TEST_P (GrpcServers, ACallOfEightSecondsSucceedsWhileTheServerPingsEveryFiftyMilliseconds)
{
    // A bounce may take minutes; the server's keepalive PINGs it meanwhile are no reply.
    PtslSimulator pinging (0, GetParam(), 50);
    ASSERT_TRUE (pinging.isRunning());
    pinging.setRules (rules ({ rule (42, { { "delay_ms", 8000 } }) }));

    ProToolsAdapter patient ("127.0.0.1", pinging.getPort());
    ASSERT_TRUE (patient.connect());

    const auto answer = patient.getSessionName();
    EXPECT_TRUE (answer.ok) << answer.error;
    EXPECT_NE (answer.body.find ("session_name"), std::string::npos);
    EXPECT_EQ (pinging.requests (42).size(), 1);   // answered the first time, not made again
    EXPECT_TRUE (patient.isConnected());
}

TEST_P (GrpcServers, AServiceThatRestartedWhileIdleIsNoticedAndTheNextCommandSucceeds)
{
    ASSERT_TRUE (adapter.connect());
    ASSERT_TRUE (adapter.getSessionName().ok);
    const auto port = server->getPort();

    // Restarted between two commands, without a status query: the command finds the connection
    // closed before it sends anything and goes out on a new one.
    server->stop();
    server = std::make_unique<PtslSimulator> (port, GetParam());
    ASSERT_TRUE (server->isRunning());

    const auto afterRestart = adapter.getSessionName();
    EXPECT_TRUE (afterRestart.ok) << afterRestart.error;
    EXPECT_EQ (server->requests (42).size(), 1);

    // Going down, with status queries as the worker makes before every command: the server's
    // GOAWAY shows at once, and the connection is not connected while the service is away.
    auto stopping = std::async (std::launch::async, [this] { server->stop(); });

    for (int i = 0; i < 500 && adapter.isConnected(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    EXPECT_FALSE (adapter.isConnected());
    stopping.get();
    EXPECT_FALSE (adapter.isConnected());
    EXPECT_FALSE (adapter.connect());
    EXPECT_FALSE (adapter.isConnected());

    server = std::make_unique<PtslSimulator> (port, GetParam());
    ASSERT_TRUE (server->isRunning());
    ASSERT_TRUE (adapter.connect());
    EXPECT_TRUE (adapter.isConnected());

    const auto afterReturn = adapter.getTransportState();
    EXPECT_TRUE (afterReturn.ok) << afterReturn.error;
}

INSTANTIATE_TEST_SUITE_P (AllStacks, GrpcServers, ::testing::Values (Stack::grpcCpp, Stack::grpcNode, Stack::grpcPython), stackName);

} // namespace
} // namespace vexlo::test
