/*
 * Measures, over many rounds, how long it takes to tear down a processor whose bridge points at a
 * DAW service stuck at a chosen stage. Each round builds a processor, starts it, queues a
 * session-name request, and waits a random moment. It then times DawBridge::destroy on its own and
 * the whole destruction, and checks that the process's thread count falls back to a baseline taken
 * once before the rounds. The stage decides which stuck peer is created; all rounds share it
 * through one port. Per-round times and counts go into a StopRoundsResult, which longest and
 * median summarise.
 */
#include "StopRounds.h"

#include "ReplyCatcher.h"

#include "common/PtslSimulator.h"
#include "common/StuckPeers.h"
#include "daw/DawBridge.h"
#include "daw/ProToolsAdapter.h"
#include "daw/PtslCommand.h"
#include "processor/VexloProcessor.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

namespace vexlo::test
{

namespace
{
    using Clock = std::chrono::steady_clock;

    int threadCount()
    {
        // Each live thread has a directory under /proc/self/task on Linux, so counting directories
        // counts threads.
        return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
    }

    /** The thread count falls back to what it was, within a generous time. */
    bool threadsBackTo (int count)
    {
        // Polls up to 200 times at 10 ms intervals, about two seconds in all.
        for (int i = 0; i < 200; ++i)
        {
            if (threadCount() <= count)
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return false;
    }
}

const char* describe (StuckAt stage)
{
    switch (stage)
    {
        case StuckAt::connect:        return "a full accept queue";
        case StuckAt::handshake:      return "a silent peer";
        case StuckAt::registration:   return "a registration never answered";
        case StuckAt::call:           return "a call never answered";
    }

    return "";
}

double StopRoundsResult::longest (const std::vector<double>& times)
{
    // An empty list gives 0.
    return times.empty() ? 0.0 : *std::max_element (times.begin(), times.end());
}

// Taken by value so that sorting leaves the caller's vector alone; for an even count this picks
// the upper middle, for example index 2 of 4.
double StopRoundsResult::median (std::vector<double> times)
{
    if (times.empty())
        return 0.0;

    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}

StopRoundsResult runStopRounds (StuckAt stage, int rounds, unsigned seed)
{
    std::unique_ptr<FullAcceptQueue> busy;
    std::unique_ptr<SilentPeer> silent;
    std::unique_ptr<PtslSimulator> simulator;
    int port = 0;
    int heldCommand = 0;

    switch (stage)
    {
        case StuckAt::connect:     busy = std::make_unique<FullAcceptQueue>(); port = busy->getPort(); break;
        case StuckAt::handshake:   silent = std::make_unique<SilentPeer>(); port = silent->getPort(); break;
        case StuckAt::registration:
        case StuckAt::call:
            // Only the registration or the session-name request is held, and the 60-second delay
            // lasts far beyond any round.
            heldCommand = stage == StuckAt::registration ? PtslCommand::registerConnection : PtslCommand::getSessionName;
            simulator = std::make_unique<PtslSimulator>();
            simulator->setRules (juce::Array<juce::var> { rule (heldCommand, { { "delay_ms", 60000 } }) });
            port = simulator->getPort();
            break;
    }

    // The fixed seed makes every run use the same sequence of delays.
    std::mt19937 random (seed);
    std::uniform_int_distribution<int> moment (0, 400);
    StopRoundsResult result;

    const auto makeProcessor = [port]
    {
        auto processor = std::make_unique<VexloProcessor>();
        processor->dawBridge = std::make_unique<DawBridge> (processor->sharedState, std::make_unique<ProToolsAdapter> ("127.0.0.1", port));
        return processor;
    };

    // Whatever a processor starts for good (none of it the worker's) is running from here on.
    makeProcessor().reset();
    // Counted after one throwaway processor, so threads that a processor starts and that outlive
    // it are already in the baseline.
    const auto baseline = threadCount();

    for (int round = 0; round < rounds; ++round)
    {
        auto processor = makeProcessor();
        ReplyCatcher catcher;

        processor->prepareToPlay (48000.0, 512);
        processor->dawBridge->getSessionName (catcher.completion());

        // Every other round on a held request lands 2 ms later, by when a loopback service has
        // long had the request (connect, handshake and registration take well under that).
        const auto later = simulator != nullptr && round % 2 == 1 ? 2000 : 0;
        // later is in microseconds: 2000 plus 0 to 400, so odd rounds against the simulator wait
        // 2.0 to 2.4 ms and all other rounds wait 0 to 0.4 ms.
        std::this_thread::sleep_for (std::chrono::microseconds (later + moment (random)));

        // The bridge's part first, as the processor's destructor begins; then the rest of it.
        const auto started = Clock::now();
        // Moving the bridge out leaves the processor's pointer null, so the reset below does not
        // destroy the bridge a second time.
        DawBridge::destroy (std::move (processor->dawBridge));
        const auto bridgeDone = Clock::now();
        processor.reset();
        result.destroyMs.push_back (std::chrono::duration<double, std::milli> (bridgeDone - started).count());
        result.processorMs.push_back (std::chrono::duration<double, std::milli> (Clock::now() - started).count());

        // A round counts as leaving threads if the count is still above the baseline after the
        // wait.
        if (! threadsBackTo (baseline))
            ++result.roundsWithThreadsLeft;

        // A round may get no answer at all; only the first answer is checked for success.
        if (catcher.size() > 0)
        {
            ++result.roundsAnswered;

            if (static_cast<bool> (catcher.at (0)["ok"]))
                ++result.roundsAnsweredOk;
        }
    }

    return result;
}

} // namespace vexlo::test
