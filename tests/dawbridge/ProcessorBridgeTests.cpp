// The processor's worker: made with the processor, started by prepareToPlay, gone before the
// state it works on.

#include "ReplyCatcher.h"

#include "common/StubDaw.h"
#include "common/StuckPeers.h"
#include "daw/ProToolsAdapter.h"
#include "processor/VexloProcessor.h"

#include <gtest/gtest.h>

#include <iostream>

namespace vexlo::test
{

TEST (ProcessorBridge, PrepareToPlayStartsTheWorkerAndDestructionStopsItFirst)
{
    auto processor = std::make_unique<VexloProcessor>();
    ASSERT_NE (processor->dawBridge, nullptr);
    EXPECT_FALSE (processor->dawBridge->isThreadRunning());

    // The worker's lifecycle needs no DAW: nothing reaches for Pro Tools on this machine.
    useStubDaw (*processor);

    processor->prepareToPlay (44100.0, 512);
    EXPECT_TRUE (processor->dawBridge->isThreadRunning());

    // Stopped (as when the editor closes), the worker is started again by the next preparation.
    processor->dawBridge->stop();
    EXPECT_TRUE (processor->dawBridge->waitForThreadToExit (5000));
    processor->prepareToPlay (48000.0, 256);
    EXPECT_TRUE (processor->dawBridge->isThreadRunning());

    processor.reset();
}

// The processor goes while its worker is inside a connect that would hang for seconds (a DAW
// service that takes no connection): the host's thread gets the destruction back at once.
TEST (ProcessorBridge, DestructionDuringAHangingConnectReturnsAtOnce)
{
    FullAcceptQueue busy;
    auto processor = std::make_unique<VexloProcessor>();
    processor->dawBridge = std::make_unique<DawBridge> (processor->sharedState,
                                                        std::make_unique<ProToolsAdapter> ("127.0.0.1", busy.getPort()));
    processor->prepareToPlay (44100.0, 512);

    ReplyCatcher queued;
    processor->dawBridge->getStatus (queued.completion());
    juce::Thread::sleep (100);   // the worker is in its connect by now

    const auto started = juce::Time::getMillisecondCounterHiRes();
    processor.reset();
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;
    std::cout << "destruction during a hanging connect returned after " << elapsedMs << " ms\n";

    EXPECT_LT (elapsedMs, 1000.0);

    // Dropped, or (when the worker had taken it before its connect) told that nothing is connected.
    EXPECT_LE (queued.size(), 1);

    if (queued.size() == 1)
    {
        EXPECT_FALSE (static_cast<bool> (queued.at (0)["connected"]));
    }
}

} // namespace vexlo::test
