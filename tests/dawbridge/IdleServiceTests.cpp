// A DAW whose gRPC server closes connections that carried no call for a while
// (grpc.max_connection_idle_ms, a graceful GOAWAY): the connection it closed is replaced before
// the next command, so the page never sees the close.

#include "common/PtslSimulator.h"
#include "ReplyCatcher.h"

#include "daw/DawBridge.h"
#include "daw/ProToolsAdapter.h"
#include "daw/PtslCommand.h"

#include <gtest/gtest.h>

namespace vexlo::test
{
namespace
{

using Stack = PtslSimulator::Stack;

class IdleClosingService : public ::testing::TestWithParam<Stack> {};

std::string stackName (const ::testing::TestParamInfo<Stack>& info)
{
    return info.param == Stack::grpcNode ? "GrpcNode" : "GrpcPython";
}

TEST_P (IdleClosingService, SixPageCommandsASecondApartAllSucceed)
{
    constexpr int maxIdleMs = 500;
    PtslSimulator service (0, GetParam(), 0, maxIdleMs);
    ASSERT_TRUE (service.isRunning());

    SharedPlaybackState state;
    auto bridge = std::make_unique<DawBridge> (state, std::make_unique<ProToolsAdapter> ("127.0.0.1", service.getPort()));

    for (int i = 0; i < 6; ++i)
    {
        if (i > 0)
            juce::Thread::sleep (1000);

        ReplyCatcher catcher;
        bridge->togglePlay (catcher.completion());
        const auto reply = catcher.reply();
        EXPECT_TRUE (static_cast<bool> (reply["ok"])) << "command " << i << ": " << reply["error"].toString();
    }

    // Commands found the connection closed while idle and registered again on a new one (every
    // time on grpc-js; grpcio's idle timer is coarser and may let one connection live on).
    EXPECT_EQ (service.requests (PtslCommand::togglePlayState).size(), 6);
    EXPECT_GE (service.requests (PtslCommand::registerConnection).size(), 4);

    bridge.reset();
}

INSTANTIATE_TEST_SUITE_P (NodeAndPython, IdleClosingService, ::testing::Values (Stack::grpcNode, Stack::grpcPython), stackName);

} // namespace
} // namespace vexlo::test
