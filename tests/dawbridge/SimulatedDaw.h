#pragma once

#include "common/PtslSimulator.h"
#include "ReplyCatcher.h"

#include "daw/DawBridge.h"
#include "daw/ProToolsAdapter.h"
#include "daw/PtslCommand.h"

#include <gtest/gtest.h>

#include <functional>

namespace vexlo::test
{

/** A bridge whose Pro Tools is the simulator. */
struct SimulatedDaw : public ::testing::Test
{
    PtslSimulator simulator;
    SharedPlaybackState state;
    std::unique_ptr<DawBridge> bridge;

    void SetUp() override
    {
        ASSERT_TRUE (simulator.isRunning());
        bridge = std::make_unique<DawBridge> (state, std::make_unique<ProToolsAdapter> ("127.0.0.1", simulator.getPort()));
    }

    void TearDown() override
    {
        bridge.reset();
    }

    /** Calls one bridge operation and waits for its answer. */
    static juce::var call (const std::function<void (NativeFunctionCompletion)>& operation, int timeoutMs = 10000)
    {
        ReplyCatcher catcher;
        operation (catcher.completion());
        return catcher.reply (timeoutMs);
    }
};

} // namespace vexlo::test
