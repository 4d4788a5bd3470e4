#pragma once

#include "daw/DawAdapter.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <string>

namespace vexlo::test
{

/** A DAW that counts what the worker asks of it. Connecting succeeds only when allowed and
    not stopped, togglePlay can be made to block until disconnect() or stop() is called, like a
    command waiting for a reply that never comes, and a bounce answers with exportResult after
    running exportAction (which may write the bounced file).
*/
class FakeDawAdapter : public DawAdapter
{
public:
    std::atomic<int> connectCalls { 0 };
    std::atomic<int> disconnectCalls { 0 };
    std::atomic<bool> connectSucceeds { false };
    std::atomic<int> stopCalls { 0 };
    std::atomic<bool> blockTogglePlay { false };
    juce::WaitableEvent toggleEntered { true };

    std::function<void (const std::string& json, double bounceSeconds)> exportAction;
    DawResult exportResult { true, "{}", {} };

    bool connect() override
    {
        ++connectCalls;
        connected = connectSucceeds.load() && ! stopped;
        return connected;
    }

    void stop() override
    {
        ++stopCalls;
        stopped = true;
        connected = false;
        released.signal();
    }

    void resume() override    { stopped = false; }

    DawResult exportMix (const std::string& json, double bounceSeconds) override
    {
        if (exportAction)
            exportAction (json, bounceSeconds);

        return exportResult;
    }

    void disconnect() override
    {
        ++disconnectCalls;
        connected = false;
        released.signal();
    }

    bool isConnected() const override    { return connected; }
    std::string getSessionId() const override    { return connected ? "fake-session" : ""; }

    DawResult togglePlay() override
    {
        toggleEntered.signal();

        if (blockTogglePlay)
        {
            released.wait (-1);
            return { false, {}, "connection closed" };
        }

        return { true, "{}", {} };
    }

    DawResult getSessionName() override           { return unsupported(); }
    DawResult getTransportState() override        { return unsupported(); }
    DawResult getTimelineSelection() override     { return unsupported(); }
    DawResult seek (double) override              { return unsupported(); }
    DawResult setSelection (double, double, double) override    { return unsupported(); }
    DawResult setLoopPlayback (bool) override     { return unsupported(); }
    DawResult getMarkers() override               { return unsupported(); }
    DawResult createMarker (int, double, double, const std::string&, const std::string&) override    { return unsupported(); }
    DawResult clearMarkers (const std::vector<int>&) override    { return unsupported(); }

private:
    static DawResult unsupported()    { return { false, {}, "not connected" }; }

    std::atomic<bool> connected { false }, stopped { false };
    juce::WaitableEvent released { true };
};

} // namespace vexlo::test
