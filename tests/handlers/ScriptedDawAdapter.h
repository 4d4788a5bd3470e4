#pragma once

#include "daw/DawAdapter.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace vexlo::test
{

/** A DAW that records every command it is given and answers from a script.

    Commands answer {ok: true} unless a reply was queued for them. A gate can hold commands
    inside the adapter, the way a slow DAW holds the worker; disconnect() and stop() open it, as
    the real adapter's wake a blocked call.
*/
class ScriptedDawAdapter : public DawAdapter
{
public:
    struct Call
    {
        juce::String command;
        juce::var values; // the command's arguments, in order
    };

    /** Replies for the next createMarker commands, in order. */
    void queueMarkerReplies (std::vector<DawResult> replies);

    /** Holds every following command until disconnect() or release(). */
    void closeGate();
    void release();

    /** Waits until a command is held at the gate. */
    bool waitUntilHeld (int timeoutMs = 5000);

    std::vector<Call> getCalls() const;

    /** The calls so far, forgotten afterwards. */
    std::vector<Call> takeCalls();
    bool waitForCalls (size_t n, int timeoutMs = 5000) const;

    //==============================================================================
    bool connect() override { return true; }
    void disconnect() override { release(); }
    void stop() override { release(); }
    void resume() override {}
    bool isConnected() const override { return true; }
    std::string getSessionId() const override { return "scripted-session"; }

    DawResult getSessionName() override;
    DawResult getTransportState() override;
    DawResult getTimelineSelection() override;
    DawResult togglePlay() override;
    DawResult seek (double seconds) override;
    DawResult setSelection (double inSeconds, double outSeconds, double playStartSeconds) override;
    DawResult setLoopPlayback (bool enabled) override;
    DawResult getMarkers() override;
    DawResult createMarker (int number, double startSeconds, double endSeconds,
                            const std::string& name, const std::string& comments) override;
    DawResult clearMarkers (const std::vector<int>& numbers) override;
    DawResult exportMix (const std::string& json, double bounceSeconds) override;

private:
    DawResult record (const juce::String& command, juce::Array<juce::var> values, DawResult reply = { true, "{}", {} });

    mutable juce::CriticalSection lock;
    std::vector<Call> calls;
    std::deque<DawResult> markerReplies;

    juce::WaitableEvent gateOpen { true };
    juce::WaitableEvent held { true };
    std::atomic<bool> gateClosed { false };
};

} // namespace vexlo::test
