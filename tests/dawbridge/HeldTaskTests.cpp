// The host's threads and a worker task that will not finish by itself: an upload to a server
// that takes its time over the body, and an export that Pro Tools sits on. Reopening the
// window (a post), the host's preparation and the processor's destruction never wait for it.

#include "HttpTestServer.h"
#include "ReplyCatcher.h"

#include "common/PtslSimulator.h"
#include "daw/PtslCommand.h"
#include "daw/ProToolsAdapter.h"
#include "processor/VexloProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

namespace vexlo::test
{

namespace
{
    // What the tests below allow a host thread; the target is far below (see the printed times).
    constexpr double generousBoundMs = 1500.0;

    // A held task is held for at least this long by its peer.
    constexpr int holdMs = 30000;

    double millisecondsOf (const std::function<void()>& action)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        action();
        return juce::Time::getMillisecondCounterHiRes() - started;
    }

    /** A held task answers once, with its failure, or not at all: never twice, never success. */
    void expectAnsweredAtMostOnceWithAFailure (const ReplyCatcher& catcher)
    {
        EXPECT_LE (catcher.size(), 1);

        if (catcher.size() == 1)
        {
            EXPECT_FALSE (static_cast<bool> (catcher.at (0)["ok"]));
        }
    }

    struct HeldTask : public ::testing::Test
    {
        PtslSimulator simulator;
        HttpTestServer server;
        juce::TemporaryFile blockFile;
        std::unique_ptr<VexloProcessor> processor;
        ReplyCatcher held;

        void SetUp() override
        {
            ASSERT_TRUE (simulator.isRunning());

            processor = std::make_unique<VexloProcessor>();
            processor->dawBridge = std::make_unique<DawBridge> (processor->sharedState,
                                                                std::make_unique<ProToolsAdapter> ("127.0.0.1", simulator.getPort()));
        }

        void TearDown() override
        {
            processor.reset();
            blockFile.getFile().deleteFile();
        }

        /** An upload whose server reads the 16 MB body 4 KB every 10 ms: well over 30 s. */
        void holdInsideAPut()
        {
            constexpr juce::int64 blockBytes = 16 * 1024 * 1024;
            juce::MemoryBlock data (static_cast<size_t> (blockBytes), true);
            ASSERT_TRUE (blockFile.getFile().replaceWithData (data.getData(), data.getSize()));

            server.respondWith ({ 200, { { "ETag", "\"never\"" } }, {} });
            server.readSlowly (4096, 10);
            processor->sharedState.upload->uploadedBytes = 0;

            processor->dawBridge->uploadBlock (blockFile.getFile().getFullPathName(), 0, blockBytes,
                                               "http://127.0.0.1:" + juce::String (server.getPort()) + "/part",
                                               1, 0, blockBytes, held.completion());

            // Inside the PUT once the first body bytes have gone out (slow under a sanitizer).
            const auto deadline = juce::Time::getMillisecondCounter() + 30000;

            while (processor->sharedState.upload->uploadedBytes.load() == 0 && juce::Time::getMillisecondCounter() < deadline)
                juce::Thread::sleep (5);

            ASSERT_GT (processor->sharedState.upload->uploadedBytes.load(), 0);
            juce::Thread::sleep (200);
            ASSERT_EQ (held.size(), 0);
        }

        /** An export that Pro Tools answers only after 30 s. */
        void holdInsideAPtslCall()
        {
            // Connected first; after a stop the worker reconnects no sooner than its spacing allows.
            const auto connectDeadline = juce::Time::getMillisecondCounter() + 10000;

            while (! static_cast<bool> (call ([this] (auto done) { processor->dawBridge->getStatus (done); })["connected"]))
            {
                ASSERT_LT (juce::Time::getMillisecondCounter(), connectDeadline);
                juce::Thread::sleep (100);
            }

            simulator.setRules (juce::Array<juce::var> { rule (PtslCommand::exportMix, { { "delay_ms", holdMs } }) });

            ExportRequest request;
            request.fileType = "wav";
            request.fileName = "held";
            request.directory = blockFile.getFile().getFullPathName();
            processor->dawBridge->exportFromDaw (request, held.completion());

            const auto deadline = juce::Time::getMillisecondCounter() + 10000;

            while (simulator.requests (PtslCommand::exportMix).isEmpty() && juce::Time::getMillisecondCounter() < deadline)
                juce::Thread::sleep (5);

            ASSERT_FALSE (simulator.requests (PtslCommand::exportMix).isEmpty());
            juce::Thread::sleep (200);
            ASSERT_EQ (held.size(), 0);
        }

        static juce::var call (const std::function<void (NativeFunctionCompletion)>& operation)
        {
            ReplyCatcher catcher;
            operation (catcher.completion());
            return catcher.reply();
        }
    };

    struct Hold
    {
        const char* what;
        void (HeldTask::*start)();
    };

    const Hold holds[] = { { "a PUT", &HeldTask::holdInsideAPut },
                           { "a PTSL call", &HeldTask::holdInsideAPtslCall } };
}

TEST_F (HeldTask, ReopeningTheWindowPostsAtOnceAndTheWorkerGoesOn)
{
    for (const auto& hold : holds)
    {
        SCOPED_TRACE (hold.what);
        (this->*hold.start)();

        // The editor closes: stop cancels the held task.
        const auto stopMs = millisecondsOf ([this] { processor->dawBridge->stop(); });

        ReplyCatcher reopened;
        const auto postMs = millisecondsOf ([&] { processor->dawBridge->getStatus (reopened.completion()); });

        std::cout << "held inside " << hold.what << ": stop returned after " << stopMs
                  << " ms, the next post after " << postMs << " ms\n";

        EXPECT_LT (stopMs, generousBoundMs);
        EXPECT_LT (postMs, generousBoundMs);

        // The page's new call is answered well before the held task's peer would have let go.
        ASSERT_TRUE (reopened.waitFor (1, 5000));
        EXPECT_TRUE (reopened.at (0).hasProperty ("connected"));

        juce::Thread::sleep (300);
        expectAnsweredAtMostOnceWithAFailure (held);

        TearDown();
        SetUp();
        held = ReplyCatcher();
    }
}

TEST_F (HeldTask, PrepareToPlayAndDestructionReturnAtOnce)
{
    for (const auto& hold : holds)
    {
        SCOPED_TRACE (hold.what);
        (this->*hold.start)();

        // The host prepares while the task is held, with and without a stop (editor closed) before.
        const auto prepareMs = millisecondsOf ([this] { processor->prepareToPlay (48000.0, 512); });
        processor->dawBridge->stop();
        const auto prepareAfterStopMs = millisecondsOf ([this] { processor->prepareToPlay (44100.0, 256); });
        EXPECT_TRUE (processor->dawBridge->isThreadRunning());

        // A second task is held, then the processor goes.
        juce::Thread::sleep (500);
        const auto first = held;
        held = ReplyCatcher();
        (this->*hold.start)();
        const auto destroyMs = millisecondsOf ([this] { processor.reset(); });

        std::cout << "held inside " << hold.what << ": prepareToPlay returned after " << prepareMs
                  << " ms, after a stop " << prepareAfterStopMs << " ms; destruction after " << destroyMs << " ms\n";

        EXPECT_LT (prepareMs, generousBoundMs);
        EXPECT_LT (prepareAfterStopMs, generousBoundMs);
        EXPECT_LT (destroyMs, generousBoundMs);

        juce::Thread::sleep (300);
        expectAnsweredAtMostOnceWithAFailure (first);
        expectAnsweredAtMostOnceWithAFailure (held);

        TearDown();
        SetUp();
        held = ReplyCatcher();
    }
}

} // namespace vexlo::test
