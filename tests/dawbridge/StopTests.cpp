// Stopping the worker while a PTSL call waits for Pro Tools' reply.

#include "SimulatedDaw.h"

#include <iostream>

namespace vexlo::test
{

using DawStop = SimulatedDaw;

TEST_F (DawStop, StopWakesACallBlockedOnProToolsDropsTheQueueAndPostRestarts)
{
    ASSERT_TRUE (static_cast<bool> (call ([&] (auto done) { bridge->getStatus (done); })["connected"]));

    // Pro Tools sits on the toggle for three seconds; three more calls queue up behind it.
    simulator.setRules (juce::Array<juce::var> { rule (64, { { "delay_ms", 3000 }, { "times", 1 } }) });

    ReplyCatcher blocked, queued;
    bridge->togglePlay (blocked.completion());

    while (simulator.requests (PtslCommand::togglePlayState).isEmpty())
        juce::Thread::sleep (5);

    bridge->getSessionName (queued.completion());
    bridge->seek (12.0, queued.completion());
    bridge->listMarkers (queued.completion());

    const auto started = juce::Time::getMillisecondCounterHiRes();
    bridge->stop();
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;
    std::cout << "stop with a PTSL call blocked and three queued returned after " << elapsedMs << " ms\n";

    // stop waits for nothing; the worker, woken from the call, leaves by itself.
    EXPECT_LT (elapsedMs, 500.0);
    EXPECT_TRUE (bridge->waitForThreadToExit (5000));

    // The blocked call fails with the closed connection; the queued ones never answer.
    ASSERT_TRUE (blocked.waitFor (1, 100));
    EXPECT_FALSE (static_cast<bool> (blocked.at (0)["ok"]));
    juce::Thread::sleep (300);
    EXPECT_EQ (queued.size(), 0);

    // The next call starts the worker again.
    ReplyCatcher restarted;
    bridge->getStatus (restarted.completion());
    ASSERT_TRUE (restarted.waitFor (1));
    EXPECT_TRUE (bridge->isThreadRunning());
    EXPECT_EQ (queued.size(), 0);
}

} // namespace vexlo::test

namespace vexlo::test
{

// Pro Tools takes a command and never answers it: the command fails at its deadline with a
// text that says so, the connection is replaced, and the command queued behind it is answered.
TEST (DawDeadline, ACommandNeverAnsweredFailsAtItsDeadlineAndTheQueueGoesOn)
{
    PtslSimulator simulator;
    ASSERT_TRUE (simulator.isRunning());
    simulator.setRules (juce::Array<juce::var> { rule (PtslCommand::togglePlayState, { { "delay_ms", 60000 }, { "times", 1 } }) });

    auto adapter = std::make_unique<ProToolsAdapter> ("127.0.0.1", simulator.getPort());
    adapter->setCommandTimeout (2500);
    SharedPlaybackState state;
    DawBridge bridge (state, std::move (adapter));

    ReplyCatcher unanswered, next;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    bridge.togglePlay (unanswered.completion());
    bridge.togglePlay (next.completion());

    ASSERT_TRUE (unanswered.waitFor (1, 10000));
    const auto failedAfterMs = juce::Time::getMillisecondCounterHiRes() - started;
    std::cout << "the unanswered command failed after " << failedAfterMs << " ms\n";

    EXPECT_FALSE (static_cast<bool> (unanswered.at (0)["ok"]));
    EXPECT_EQ (unanswered.at (0)["error"].toString(), "Deadline exceeded: no reply within 2500 ms");
    EXPECT_GE (failedAfterMs, 2500.0);

    ASSERT_TRUE (next.waitFor (1, 10000));
    EXPECT_TRUE (static_cast<bool> (next.at (0)["ok"])) << next.at (0)["error"].toString();
    EXPECT_EQ (simulator.requests (PtslCommand::registerConnection).size(), 2);
}

} // namespace vexlo::test
