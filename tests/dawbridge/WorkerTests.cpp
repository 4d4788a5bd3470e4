// The worker's own behaviour, over a DAW that only counts: order, connect spacing, stop and restart.

#include "common/FakeDawAdapter.h"
#include "ReplyCatcher.h"

#include "daw/DawBridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>
#include <vector>

namespace vexlo::test
{

namespace
{
    struct WorkerFixture : public ::testing::Test
    {
        SharedPlaybackState state;
        FakeDawAdapter* daw = new FakeDawAdapter();
        std::unique_ptr<DawBridge> bridge = std::make_unique<DawBridge> (state, std::unique_ptr<DawAdapter> (daw));

        /** Posts a task that answers when it runs, and waits for it. */
        void runOneTask()
        {
            ReplyCatcher catcher;
            bridge->post ([completion = catcher.completion()] { completion (true); });
            ASSERT_TRUE (catcher.waitFor (1));
        }
    };
}

TEST_F (WorkerFixture, ConstructionNeitherStartsNorConnects)
{
    EXPECT_FALSE (bridge->isThreadRunning());
    EXPECT_EQ (daw->connectCalls, 0);
    EXPECT_EQ (bridge->getThreadName(), "DawBridge");
}

TEST_F (WorkerFixture, RunsTasksOneAtATimeInPostingOrderOnItsOwnThread)
{
    std::mutex lock;
    std::vector<int> order;
    std::atomic<int> running { 0 };
    std::atomic<bool> overlapped { false };
    ReplyCatcher catcher;

    for (int i = 0; i < 50; ++i)
    {
        bridge->post ([&, i, completion = catcher.completion()]
        {
            if (++running > 1)
                overlapped = true;

            juce::Thread::sleep (i % 5 == 0 ? 2 : 0);

            {
                const std::lock_guard<std::mutex> guard (lock);
                order.push_back (i);
            }

            --running;
            completion (i);
        });
    }

    ASSERT_TRUE (catcher.waitFor (50));
    EXPECT_FALSE (overlapped);

    for (int i = 0; i < 50; ++i)
    {
        EXPECT_EQ (order[(size_t) i], i);
        EXPECT_EQ (catcher.threadOf (i), bridge->getThreadId());
    }

    EXPECT_NE (bridge->getThreadId(), juce::Thread::getCurrentThreadId());
}

TEST_F (WorkerFixture, ConnectsBeforeTheFirstTaskThenAtMostEveryTwoSeconds)
{
    runOneTask();
    EXPECT_EQ (daw->connectCalls, 1);

    // Within the 2000 ms the unreachable DAW is not tried again, yet every task still runs.
    juce::Thread::sleep (1000);
    runOneTask();
    runOneTask();
    EXPECT_EQ (daw->connectCalls, 1);

    juce::Thread::sleep (1100);
    runOneTask();
    EXPECT_EQ (daw->connectCalls, 2);

    // Once connected, no more attempts.
    daw->connectSucceeds = true;
    juce::Thread::sleep (2100);
    runOneTask();
    runOneTask();
    EXPECT_EQ (daw->connectCalls, 3);
}

TEST_F (WorkerFixture, AConnectionTheDawClosedIsReplacedAtOnce)
{
    daw->connectSucceeds = true;
    runOneTask();
    EXPECT_EQ (daw->connectCalls, 1);

    // Found closed (an idle server's GOAWAY, a restart) well within 2000 ms of the last connect,
    // which succeeded: the next task gets a new connection first. The spacing is for failures.
    daw->disconnect();
    runOneTask();
    EXPECT_EQ (daw->connectCalls, 2);
    EXPECT_TRUE (daw->isConnected());

    // A connect that fails is not repeated within the 2000 ms.
    daw->connectSucceeds = false;
    daw->disconnect();
    runOneTask();
    runOneTask();
    EXPECT_EQ (daw->connectCalls, 3);
}

TEST_F (WorkerFixture, StopOnAWorkerThatIsNotRunningDoesNothing)
{
    bridge->stop();
    EXPECT_EQ (daw->stopCalls, 0);
    EXPECT_FALSE (bridge->isThreadRunning());
}

TEST_F (WorkerFixture, StopWakesABlockedTaskDropsTheQueueAndPostRestarts)
{
    daw->blockTogglePlay = true;

    ReplyCatcher blocked, queued;
    bridge->togglePlay (blocked.completion());
    ASSERT_TRUE (daw->toggleEntered.wait (5000));

    for (int i = 0; i < 3; ++i)
        bridge->getStatus (queued.completion());

    const auto started = juce::Time::getMillisecondCounterHiRes();
    bridge->stop();
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;
    std::cout << "stop with a blocked task and three queued returned after " << elapsedMs << " ms\n";

    // stop waits for nothing; the woken worker then leaves by itself.
    EXPECT_LT (elapsedMs, 500.0);
    EXPECT_TRUE (bridge->waitForThreadToExit (5000));
    EXPECT_EQ (daw->stopCalls, 1);

    // The woken task answers with its failure; the queued ones are dropped unanswered.
    ASSERT_TRUE (blocked.waitFor (1));
    EXPECT_FALSE (static_cast<bool> (blocked.at (0)["ok"]));
    EXPECT_FALSE (queued.waitFor (1, 300));

    daw->blockTogglePlay = false;
    ReplyCatcher afterRestart;
    bridge->getStatus (afterRestart.completion());
    ASSERT_TRUE (afterRestart.waitFor (1));
    EXPECT_TRUE (bridge->isThreadRunning());
    EXPECT_EQ (queued.size(), 0);
}

TEST_F (WorkerFixture, AWorkerStillBusyAfterAStopIsNeverKilledNorWaitedFor)
{
    juce::WaitableEvent entered;
    ReplyCatcher slow, queued;

    bridge->post ([&entered, completion = slow.completion()]
    {
        entered.signal();
        juce::Thread::sleep (1200);
        completion ("finished");
    });

    ASSERT_TRUE (entered.wait (5000));
    bridge->post ([completion = queued.completion()] { completion ("queued"); });

    bridge->stop();

    // stop has returned while the slow task goes on.
    EXPECT_EQ (slow.size(), 0);
    EXPECT_TRUE (bridge->isThreadRunning());

    // Neither a post nor a preparation waits for it: the same worker goes on with the new task
    // once the slow one is done, so tasks still run one at a time and in order.
    ReplyCatcher restarted;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    bridge->post ([completion = restarted.completion()] { completion ("again"); });
    bridge->startIfNeeded();
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;
    std::cout << "post and startIfNeeded beside a busy stopped worker returned after " << elapsedMs << " ms\n";
    EXPECT_LT (elapsedMs, 200.0);
    EXPECT_EQ (slow.size(), 0);

    ASSERT_TRUE (restarted.waitFor (1));
    ASSERT_EQ (slow.size(), 1);
    EXPECT_EQ (slow.at (0).toString(), "finished");
    EXPECT_EQ (restarted.threadOf (0), slow.threadOf (0));
    EXPECT_EQ (queued.size(), 0);
}

TEST_F (WorkerFixture, AStopThatIsTakenBackStillCancelsTheTaskItInterrupted)
{
    juce::WaitableEvent entered;
    std::atomic<bool> sawStop { false };
    ReplyCatcher cancelled, next;

    bridge->post ([this, &entered, &sawStop, completion = cancelled.completion()]
    {
        entered.signal();

        for (int i = 0; i < 1000 && ! bridge->taskShouldStop(); ++i)
            juce::Thread::sleep (5);

        sawStop = bridge->taskShouldStop();
        completion ("gave up");
    });

    ASSERT_TRUE (entered.wait (5000));
    bridge->stop();
    bridge->post ([this, completion = next.completion()] { completion (bridge->taskShouldStop()); });

    ASSERT_TRUE (next.waitFor (1));
    EXPECT_TRUE (sawStop);

    // The task posted after the stop runs as any other, not told to give up.
    EXPECT_FALSE (static_cast<bool> (next.at (0)));
    EXPECT_EQ (cancelled.size(), 1);
}

TEST_F (WorkerFixture, DestructionWaitsABoundedTimeForATaskStillRunningAndDropsTheRest)
{
    juce::WaitableEvent entered;
    std::atomic<bool> finished { false };
    ReplyCatcher queued;

    bridge->post ([this, &entered, &finished]
    {
        entered.signal();
        juce::Thread::sleep (800);

        // Touches the bridge's shared state late, after the grace period of stop.
        state.upload->uploadedBytes = 1;
        finished = true;
    });

    ASSERT_TRUE (entered.wait (5000));
    bridge->post ([completion = queued.completion()] { completion ("queued"); });

    bridge.reset();
    EXPECT_TRUE (finished);
    EXPECT_EQ (queued.size(), 0);
}

// None of our tasks ignores its stop (StopAnywhere covers the real ones); should one ever do,
// destroy still returns within its bound, waited once, and leaves that task to finish with what
// it shares. The figure under load is vexlo_bench_daw_stop's; here the best of three rounds must
// keep to the bound (waiting the bound twice, as once it did, misses it in every round).
TEST (WorkerDestroy, LeavesATaskThatIgnoresItsStopAndReturnsWithinItsBound)
{
    auto bestMs = 1.0e9;

    for (int round = 0; round < 3; ++round)
    {
        SharedPlaybackState state;
        auto bridge = std::make_unique<DawBridge> (state, std::make_unique<FakeDawAdapter>());
        juce::WaitableEvent entered;

        // Everything the task touches is its own: it outlives the test's part in it.
        auto finished = std::make_shared<std::atomic<bool>>(false);

        bridge->post ([&entered, finished]
        {
            entered.signal();
            juce::Thread::sleep (DawBridge::shutdownWaitMs + 300);
            *finished = true;
        });

        ASSERT_TRUE (entered.wait (5000));

        const auto started = juce::Time::getMillisecondCounterHiRes();
        DawBridge::destroy (std::move (bridge));
        const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;
        std::cout << "destroy beside a task that ignores its stop returned after " << elapsedMs << " ms\n";

        bestMs = std::min (bestMs, elapsedMs);
        EXPECT_GE (elapsedMs, DawBridge::shutdownWaitMs - 1.0);
        EXPECT_LT (elapsedMs, 2.0 * DawBridge::shutdownWaitMs);
        EXPECT_FALSE (*finished);

        // The task still finishes on its own, and its bridge goes after it.
        for (int i = 0; i < 500 && ! *finished; ++i)
            juce::Thread::sleep (10);

        EXPECT_TRUE (*finished);
        juce::Thread::sleep (50);
    }

    EXPECT_LT (bestMs, DawBridge::shutdownWaitMs + 20.0);
}

TEST (ParseJsonReply, ReadsObjectsAndGivesVoidForNothingOrNonsense)
{
    EXPECT_TRUE (DawBridge::parseJsonReply ("").isVoid());
    EXPECT_TRUE (DawBridge::parseJsonReply ("not json").isVoid());
    EXPECT_TRUE (DawBridge::parseJsonReply ("{\"unterminated\": ").isVoid());

    const auto empty = DawBridge::parseJsonReply ("{}");
    ASSERT_NE (empty.getDynamicObject(), nullptr);
    EXPECT_TRUE (empty.getDynamicObject()->getProperties().isEmpty());

    // UTF-8 over the whole length, not just up to a terminator.
    const auto name = DawBridge::parseJsonReply ("{\"session_name\": \"Caf\xc3\xa9 Mix\"}");
    EXPECT_EQ (name["session_name"].toString(), juce::String::fromUTF8 ("Caf\xc3\xa9 Mix"));

    EXPECT_TRUE (DawBridge::parseJsonReply ("[1, 2]").isArray());
}

} // namespace vexlo::test
