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
