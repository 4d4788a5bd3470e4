// The processor's worker: made with the processor, started by prepareToPlay, gone before the
// state it works on.

#include "ReplyCatcher.h"

#include "common/StubDaw.h"
#include "processor/VexloProcessor.h"

#include <gtest/gtest.h>

#include <atomic>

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
    EXPECT_FALSE (processor->dawBridge->isThreadRunning());
    processor->prepareToPlay (48000.0, 256);
    EXPECT_TRUE (processor->dawBridge->isThreadRunning());

    // A task still running when the processor goes finishes while the shared state lives; one
    // queued behind it is dropped unanswered.
    juce::WaitableEvent entered;
    std::atomic<bool> finished { false };
    auto* state = &processor->sharedState;

    processor->dawBridge->post ([&entered, &finished, state]
    {
        entered.signal();
        juce::Thread::sleep (700);
        state->upload->uploadedBytes = 1;
        finished = true;
    });

    ReplyCatcher queued;
    processor->dawBridge->getStatus (queued.completion());
    ASSERT_TRUE (entered.wait (5000));

    processor.reset();
    EXPECT_TRUE (finished);
    EXPECT_EQ (queued.size(), 0);
}

} // namespace vexlo::test
