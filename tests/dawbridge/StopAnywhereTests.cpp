// The plug-in removed while its worker waits on a DAW service that is stuck somewhere: the
// host's thread gets the processor's destruction back at once, wherever the stop lands, no
// thread of ours outlives it, and (in the AddressSanitizer build) nothing writes into it after.

#include "StopRounds.h"

#include <gtest/gtest.h>

#include <iostream>

namespace vexlo::test
{

namespace
{
    // What the test allows the host's thread; the target is far below (bench/dawbridge prints it).
    constexpr double generousBoundMs = 1500.0;

    class StopAnywhere : public ::testing::TestWithParam<StuckAt> {};
}

TEST_P (StopAnywhere, DestructionReturnsAtOnceAndLeavesNoThread)
{
    constexpr int rounds = 1000;
    const auto result = runStopRounds (GetParam(), rounds, 20261214u + static_cast<unsigned> (GetParam()));

    std::cout << "against " << describe (GetParam()) << " over " << rounds << " rounds: DawBridge::destroy longest "
              << StopRoundsResult::longest (result.destroyMs) << " ms, median " << StopRoundsResult::median (result.destroyMs)
              << " ms; the processor's whole destruction longest " << StopRoundsResult::longest (result.processorMs) << " ms\n";

    ASSERT_EQ (result.destroyMs.size(), static_cast<size_t> (rounds));
    EXPECT_LT (StopRoundsResult::longest (result.processorMs), generousBoundMs);
    EXPECT_EQ (result.roundsWithThreadsLeft, 0);

    // A command cut short answers with its failure or not at all, never with success.
    EXPECT_EQ (result.roundsAnsweredOk, 0);
}

std::string stageName (const ::testing::TestParamInfo<StuckAt>& info)
{
    switch (info.param)
    {
        case StuckAt::connect:        return "Connect";
        case StuckAt::handshake:      return "Handshake";
        case StuckAt::registration:   return "Registration";
        case StuckAt::call:           return "Call";
    }

    return {};
}

INSTANTIATE_TEST_SUITE_P (EveryStage, StopAnywhere,
                          ::testing::Values (StuckAt::connect, StuckAt::handshake, StuckAt::registration, StuckAt::call),
                          stageName);

} // namespace vexlo::test
