// How long the host's thread waits to destroy the plug-in while its DAW worker is stuck on a
// service: at the TCP connect (a full accept queue), the handshake (a silent peer), the
// registration or a command (never answered). The stop lands at random moments; the longest
// and the median destruction are printed for each. Target: under 20 ms.
//
// Then DawBridge::destroy beside a task that ignores its stop, which none of ours does: it
// returns once its bound (DawBridge::shutdownWaitMs) is over. Target: within 20 ms of the bound.
//
//   vexlo_bench_daw_stop [rounds per stage, default 1000]

#include "StopRounds.h"
#include "common/FakeDawAdapter.h"

#include "daw/DawBridge.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

static std::vector<double> destroyBesideATaskThatIgnoresItsStop (int rounds)
{
    std::vector<double> times;

    for (int round = 0; round < rounds; ++round)
    {
        vexlo::SharedPlaybackState state;
        auto bridge = std::make_unique<vexlo::DawBridge> (state, std::make_unique<vexlo::test::FakeDawAdapter>());
        auto entered = std::make_shared<juce::WaitableEvent>();
        auto release = std::make_shared<juce::WaitableEvent>();

        bridge->post ([entered, release] { entered->signal(); release->wait (-1); });

        if (! entered->wait (5000))
            continue;

        const auto started = juce::Time::getMillisecondCounterHiRes();
        vexlo::DawBridge::destroy (std::move (bridge));
        times.push_back (juce::Time::getMillisecondCounterHiRes() - started);

        // The task ends; the thread that took its bridge frees it.
        release->signal();
        juce::Thread::sleep (20);
    }

    return times;
}

int main (int argc, char** argv)
{
    using namespace vexlo::test;

    const auto rounds = argc > 1 ? std::atoi (argv[1]) : 1000;
    auto worst = 0.0;

    for (const auto stage : { StuckAt::connect, StuckAt::handshake, StuckAt::registration, StuckAt::call })
    {
        const auto result = runStopRounds (stage, rounds, 1u + static_cast<unsigned> (stage));
        worst = std::max (worst, StopRoundsResult::longest (result.destroyMs));
        auto sorted = result.destroyMs;
        std::sort (sorted.begin(), sorted.end());
        const auto p99 = sorted.empty() ? 0.0 : sorted[sorted.size() * 99 / 100];

        std::printf ("%-32s DawBridge::destroy longest %7.3f ms  99th %7.3f ms  median %7.3f ms   whole processor longest %7.3f ms  median %7.3f ms"
                     "   rounds %d  threads left %d\n",
                     describe (stage), StopRoundsResult::longest (result.destroyMs), p99, StopRoundsResult::median (result.destroyMs),
                     StopRoundsResult::longest (result.processorMs), StopRoundsResult::median (result.processorMs),
                     rounds, result.roundsWithThreadsLeft);
    }

    std::printf ("longest DawBridge::destroy over every stage: %.3f ms (target under 20 ms)\n", worst);

    auto ignored = destroyBesideATaskThatIgnoresItsStop (std::min (rounds, 40));
    std::sort (ignored.begin(), ignored.end());

    if (! ignored.empty())
        std::printf ("beside a task that ignores its stop: DawBridge::destroy longest %7.3f ms  99th %7.3f ms  median %7.3f ms"
                     "   rounds %d   (bound %d ms, target within 20 ms of it)\n",
                     ignored.back(), ignored[ignored.size() * 99 / 100], StopRoundsResult::median (ignored),
                     static_cast<int> (ignored.size()), vexlo::DawBridge::shutdownWaitMs);

    return 0;
}
