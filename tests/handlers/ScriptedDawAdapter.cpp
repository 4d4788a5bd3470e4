/*
 * Stands in for a DAW by logging every command and answering with canned results. Every command
 * goes through record(), which appends the call under the lock and then, while the gate is closed,
 * signals held and blocks until release(). createMarker first takes the next queued reply, if any.
 * closeGate() resets the event before setting the flag, and release() clears the flag before
 * signalling, so a command that sees the gate closed always waits on an event that stays reset
 * until the gate is opened.
 */
#include "ScriptedDawAdapter.h"

#include <utility>

namespace vexlo::test
{

void ScriptedDawAdapter::queueMarkerReplies (std::vector<DawResult> replies)
{
    const juce::ScopedLock sl (lock);
    markerReplies.insert (markerReplies.end(), replies.begin(), replies.end());
}

void ScriptedDawAdapter::closeGate()
{
    gateOpen.reset();
    gateClosed = true;
}

void ScriptedDawAdapter::release()
{
    gateClosed = false;
    gateOpen.signal();
}

bool ScriptedDawAdapter::waitUntilHeld (int timeoutMs)
{
    // held is a manual-reset event that is never reset here, so after the first command has been
    // held, later waits return at once.
    return held.wait (timeoutMs);
}

std::vector<ScriptedDawAdapter::Call> ScriptedDawAdapter::getCalls() const
{
    const juce::ScopedLock sl (lock);
    return calls;
}

std::vector<ScriptedDawAdapter::Call> ScriptedDawAdapter::takeCalls()
{
    const juce::ScopedLock sl (lock);
    // Returns the log and leaves it empty in one step under the lock, so no call is lost between
    // reading and clearing.
    return std::exchange (calls, {});
}

bool ScriptedDawAdapter::waitForCalls (size_t n, int timeoutMs) const
{
    // Polls every 5 ms until n calls have been logged or the deadline passes.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (getCalls().size() < n)
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}

DawResult ScriptedDawAdapter::record (const juce::String& command, juce::Array<juce::var> values, DawResult reply)
{
    {
        // The call is logged before it can block, so a held command already shows in getCalls().
        const juce::ScopedLock sl (lock);
        calls.push_back ({ command, juce::var (std::move (values)) });
    }

    if (gateClosed)
    {
        held.signal();
        // Waits without a timeout; only release() ends it, directly or through disconnect() or
        // stop().
        gateOpen.wait (-1);
    }

    return reply;
}

DawResult ScriptedDawAdapter::getSessionName()       { return record ("getSessionName", {}, { true, R"({"session_name":"Song"})", {} }); }
DawResult ScriptedDawAdapter::getTransportState()    { return record ("getTransportState", {}, { true, R"({"current_setting":"TS_TransportPlaying"})", {} }); }
DawResult ScriptedDawAdapter::getTimelineSelection() { return record ("getTimelineSelection", {}, { true, R"({"in_time":"00:00:01:12"})", {} }); }
// Commands without a canned reply answer ok with an empty JSON object.
DawResult ScriptedDawAdapter::togglePlay()           { return record ("togglePlay", {}); }
DawResult ScriptedDawAdapter::seek (double seconds)  { return record ("seek", { seconds }); }

DawResult ScriptedDawAdapter::setSelection (double inSeconds, double outSeconds, double playStartSeconds)
{
    return record ("setSelection", { inSeconds, outSeconds, playStartSeconds });
}

DawResult ScriptedDawAdapter::setLoopPlayback (bool enabled) { return record ("setLoopPlayback", { enabled }); }
DawResult ScriptedDawAdapter::getMarkers()                   { return record ("getMarkers", {}, { true, "[]", {} }); }

DawResult ScriptedDawAdapter::createMarker (int number, double startSeconds, double endSeconds,
                                            const std::string& name, const std::string& comments)
{
    // Used unless a reply was queued by queueMarkerReplies.
    DawResult reply { true, "{}", {} };

    {
        const juce::ScopedLock sl (lock);

        // The queued reply is taken under the lock, which is released before record() may block at
        // the gate.
        if (! markerReplies.empty())
        {
            reply = markerReplies.front();
            markerReplies.pop_front();
        }
    }

    return record ("createMarker", { number, startSeconds, endSeconds,
                                     juce::String::fromUTF8 (name.data(), (int) name.size()),
                                     juce::String::fromUTF8 (comments.data(), (int) comments.size()) },
                   reply);
}

DawResult ScriptedDawAdapter::clearMarkers (const std::vector<int>& numbers)
{
    juce::Array<juce::var> values;

    for (auto n : numbers)
        values.add (n);

    // All numbers go in as one array argument, so the logged call has a single value.
    return record ("clearMarkers", { juce::var (values) });
}

DawResult ScriptedDawAdapter::exportMix (const std::string& json, double bounceSeconds)
{
    return record ("exportMix", { juce::String (json), bounceSeconds });
}

} // namespace vexlo::test
