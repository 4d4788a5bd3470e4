#pragma once

#include "daw/DawBridge.h"
#include "processor/VexloProcessor.h"

#include <memory>

namespace vexlo::test
{

/** A DAW that is never there: connecting fails at once and every command answers "not
    connected". For tests of the processor that do not exercise the DAW, so that its worker
    reaches for nothing on the machine's network.
*/
class StubDawAdapter : public DawAdapter
{
public:
    bool connect() override                     { return false; }
    void disconnect() override                  {}
    bool isConnected() const override           { return false; }
    std::string getSessionId() const override   { return {}; }

    DawResult getSessionName() override           { return unavailable(); }
    DawResult getTransportState() override        { return unavailable(); }
    DawResult getTimelineSelection() override     { return unavailable(); }
    DawResult togglePlay() override               { return unavailable(); }
    DawResult seek (double) override              { return unavailable(); }
    DawResult setSelection (double, double, double) override    { return unavailable(); }
    DawResult setLoopPlayback (bool) override     { return unavailable(); }
    DawResult getMarkers() override               { return unavailable(); }
    DawResult createMarker (int, double, double, const std::string&, const std::string&) override    { return unavailable(); }
    DawResult clearMarkers (const std::vector<int>&) override    { return unavailable(); }

private:
    static DawResult unavailable()    { return { false, {}, "not connected" }; }
};

/** Gives the processor a worker over the stub DAW in place of its Pro Tools one, before the
    worker has started.
*/
inline void useStubDaw (VexloProcessor& processor)
{
    processor.dawBridge = std::make_unique<DawBridge> (processor.sharedState, std::make_unique<StubDawAdapter>());
}

} // namespace vexlo::test
