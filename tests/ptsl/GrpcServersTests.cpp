// The Pro Tools adapter against two real gRPC servers: the C++ simulator and a PTSL server on
// Node.js's @grpc/grpc-js, each with its own default frame size, windows and shutdown.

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
    return info.param == Stack::grpcCpp ? "GrpcCpp" : "GrpcNode";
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

    // The connection itself is fine: after registering again the same connection serves on.
    ASSERT_TRUE (adapter.connect());
    EXPECT_TRUE (adapter.getTransportState().ok);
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

INSTANTIATE_TEST_SUITE_P (BothStacks, GrpcServers, ::testing::Values (Stack::grpcCpp, Stack::grpcNode), stackName);

} // namespace
} // namespace vexlo::test
