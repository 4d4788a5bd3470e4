#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vexlo::test
{

/** Where a DAW service leaves the worker waiting when the plug-in is removed. */
enum class StuckAt
{
    connect,        // the service's accept queue is full: the TCP connect hangs
    handshake,      // the service accepts and never says a word
    registration,   // the service never answers the registration
    call            // the service registers, then never answers the page's command
};

const char* describe (StuckAt stage);

struct StopRoundsResult
{
    std::vector<double> destroyMs;     // DawBridge::destroy on the calling thread, one per round
    std::vector<double> processorMs;   // the whole processor's destruction, the bridge's included
    int roundsWithThreadsLeft = 0;     // rounds after which a thread of ours outlived the processor
    int roundsAnswered = 0;            // rounds whose command was answered (only ever with a failure)
    int roundsAnsweredOk = 0;

    static double longest (const std::vector<double>& times);
    static double median (std::vector<double> times);
};

/** Creates a processor whose worker drives Pro Tools on a service stuck at the given stage,
    asks it for the session name, and destroys it after a random moment: 0 to 400 µs after the
    request is made or, in every other round on the later stages, 2 ms after that, when the
    service holds the stuck request. Repeated rounds times.
*/
StopRoundsResult runStopRounds (StuckAt stage, int rounds, unsigned seed);

} // namespace vexlo::test
