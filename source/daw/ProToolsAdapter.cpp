/*
 * Turns each DawAdapter call into one PTSL request that sendCommand sends as a gRPC unary call on
 * the HTTP/2 client, then reads the reply's status to decide success. connect() opens the client
 * and registers, storing the session id that each later request header carries. registered says
 * whether commands may go out without a new registration, and any call that gets no reply clears
 * it. disconnectCount, read under sessionLock, lets a disconnect or stop from another thread void
 * a registration in flight. The marker list and create commands also write their requests and
 * outcomes to the debug files.
 */
#include "daw/ProToolsAdapter.h"

#include "daw/MarkerDebugLog.h"
#include "daw/PtslCommand.h"
#include "daw/PtslRequestBodies.h"
#include "daw/ptsl/PtslCodec.h"

#include <algorithm>
#include <cmath>

namespace vexlo
{

// Every command goes through this one gRPC method; the command id in the request header selects
// the PTSL action.
static const std::string ptslMethodPath = "/ptsl.PTSL/SendGrpcRequest";

static constexpr int32_t ptslVersion = 2025;
static constexpr int32_t ptslVersionMinor = 6;

// The two statuses sendCommand treats as failures; it takes any other status as success.
static constexpr int32_t statusFailed = 4;
static constexpr int32_t statusWaitingForUserInput = 5;

ProToolsAdapter::ProToolsAdapter (std::string host, int port)
    : client (std::move (host), port)
{
}

bool ProToolsAdapter::connect()
{
    uint64_t disconnectsBefore = 0;
    {
        const std::lock_guard<std::mutex> guard (sessionLock);
        // A snapshot taken before connecting; if the count has moved when registration ends, a
        // disconnect ran meanwhile.
        disconnectsBefore = disconnectCount;
    }

    // A failed connect leaves registered false, so isConnected() stays false and the bridge spaces
    // out its next attempt.
    if (! client.connect())
    {
        registered = false;
        return false;
    }

    const auto result = sendCommand (PtslCommand::registerConnection, PtslRequestBodies::registration());

    if (! result.ok)
    {
        // A failed registration closes the connection, so the next connect starts from scratch.
        client.close();
        registered = false;
        return false;
    }

    // The reply is parsed outside the lock. An unparsable or non-object reply still counts as
    // registered, with the stored session id left as it was.
    const auto reply = juce::JSON::parse (juce::String::fromUTF8 (result.body.data(), static_cast<int> (result.body.size())));

    const std::lock_guard<std::mutex> guard (sessionLock);

    // If the count went from, say, 3 to 4, a disconnect or stop ran during the connect. It has
    // already closed the client, so the registration is dropped and registered stays false.
    if (disconnectCount != disconnectsBefore)
        return false;

    // A JSON array is an object to juce::var too, but has no members to read.
    if (reply.isObject() && ! reply.isArray())
        sessionId = reply.getProperty ("session_id", {}).toString().toStdString();

    registered = true;
    return true;
}

void ProToolsAdapter::disconnect()
{
    {
        const std::lock_guard<std::mutex> guard (sessionLock);
        // Bumped under the same lock that connect() checks it with.
        ++disconnectCount;
        sessionId.clear();
        registered = false;
    }

    // Closing the client is what makes a command waiting for its reply on the worker fail at once
    // with the transport's error.
    client.close();
}

void ProToolsAdapter::stop()
{
    // The client first: from here on no connect or registration can complete, and one that
    // completed just before is dropped by the disconnect.
    client.stop();
    disconnect();
}

void ProToolsAdapter::resume()
{
    // Only lifts the client's stop; the registration comes back with the next connect().
    client.resume();
}

bool ProToolsAdapter::isConnected() const
{
    // Registered, and on a connection that still lives: a DAW that quit or restarted while no
    // command ran shows here, and the worker registers again before the next command.
    return registered && client.checkConnection();
}

std::string ProToolsAdapter::getSessionId() const
{
    const std::lock_guard<std::mutex> guard (sessionLock);
    return sessionId;
}

int ProToolsAdapter::exportTimeoutMs (double bounceSeconds)
{
    constexpr double preparationSeconds = 5 * 60;
    constexpr double unknownLengthSeconds = 4 * 60 * 60;

    // For example, 180 s gives 2 × 180 + 300 = 660 s, which is 660000 ms. Zero, a negative length
    // or NaN gives 14400 s. The cap keeps the largest result, 29100 s, within an int once it is in
    // milliseconds.
    const auto seconds = bounceSeconds > 0.0 ? 2.0 * std::min (bounceSeconds, unknownLengthSeconds) + preparationSeconds
                                             : unknownLengthSeconds;
    return static_cast<int> (seconds * 1000.0);
}

DawResult ProToolsAdapter::sendCommand (int commandId, const std::string& json, int timeoutMs)
{
    PtslRequest request;
    request.header.taskId = std::to_string (juce::Time::currentTimeMillis());
    request.header.command = commandId;
    request.header.version = ptslVersion;
    request.header.sessionId = getSessionId();
    request.header.versionMinor = ptslVersionMinor;
    request.requestBodyJson = json;

    // A negative timeout falls back to commandDeadlineMs, which setCommandTimeout may have
    // changed.
    const auto reply = client.unaryCall (ptslMethodPath, encodeRequest (request), timeoutMs < 0 ? commandDeadlineMs : timeoutMs);

    if (! reply.has_value())
    {
        // No reply (deadline, closed connection or a stop) clears registered, so the worker
        // connects and registers again before its next command.
        registered = false;
        return { false, {}, client.getLastError() };
    }

    // A server that is shutting down answers this call and takes no further one: the worker
    // registers again on a new connection before the next command.
    if (! client.isConnected())
        registered = false;

    auto response = decodeResponse (reply->data(), reply->size());

    switch (response.header.status)
    {
        case statusFailed:
            return { false, {}, "PTSL command failed: " + response.responseErrorJson };

        case statusWaitingForUserInput:
            return { false, {}, "Pro Tools is waiting for user input \xe2\x80\x94 dismiss any dialog in PT and try again. "
                                    + response.responseErrorJson };

        // A status other than the two failures, including one not listed here, is a success
        // carrying the reply's body JSON.
        default:
            return { true, std::move (response.responseBodyJson), {} };
    }
}

DawResult ProToolsAdapter::exportMix (const std::string& json, double bounceSeconds)
{
    return sendCommand (PtslCommand::exportMix, json, exportTimeoutMs (bounceSeconds));
}

DawResult ProToolsAdapter::getSessionName()
{
    return sendCommand (PtslCommand::getSessionName, PtslRequestBodies::emptyObject);
}

DawResult ProToolsAdapter::getTransportState()
{
    return sendCommand (PtslCommand::getTransportState, PtslRequestBodies::emptyObject);
}

DawResult ProToolsAdapter::getTimelineSelection()
{
    return sendCommand (PtslCommand::getTimelineSelection, PtslRequestBodies::timecodeSelection);
}

DawResult ProToolsAdapter::togglePlay()
{
    return sendCommand (PtslCommand::togglePlayState, PtslRequestBodies::emptyObject);
}

DawResult ProToolsAdapter::seek (double seconds)
{
    // The in point, out point and play start all equal the given time.
    return setSelection (seconds, seconds, seconds);
}

DawResult ProToolsAdapter::setSelection (double inSeconds, double outSeconds, double playStartSeconds)
{
    // A negative or not-a-number play start means "play from the selection start".
    const auto playStart = playStartSeconds >= 0.0 ? playStartSeconds : inSeconds;

    return sendCommand (PtslCommand::setTimelineSelection,
                        PtslRequestBodies::timelineSelection (inSeconds, outSeconds, playStart));
}

DawResult ProToolsAdapter::setLoopPlayback (bool enabled)
{
    return sendCommand (PtslCommand::setPlaybackMode, PtslRequestBodies::playbackMode (enabled));
}

DawResult ProToolsAdapter::getMarkers()
{
    auto result = sendCommand (PtslCommand::getMarkers, PtslRequestBodies::emptyObject);
    // Each list call overwrites the file with its latest outcome, and the result goes back
    // unchanged.
    MarkerDebugLog::replaceListResult (result);
    return result;
}

DawResult ProToolsAdapter::createMarker (int /*number: Pro Tools numbers markers itself*/, double startSeconds,
                                         double endSeconds, const std::string& name, const std::string& comments)
{
    const auto json = PtslRequestBodies::marker (startSeconds, endSeconds, name, comments);
    // The request is logged before sending and its outcome after it, so each outcome line follows
    // its request.
    MarkerDebugLog::appendCreateRequest (json);

    auto result = sendCommand (PtslCommand::createMarker, json);
    MarkerDebugLog::appendCreateResult (result);
    return result;
}

DawResult ProToolsAdapter::clearMarkers (const std::vector<int>& numbers)
{
    // An empty list is answered here with success and an empty-object body, without sending a
    // request.
    if (numbers.empty())
        return { true, PtslRequestBodies::emptyObject, {} };

    return sendCommand (PtslCommand::clearMarkers, PtslRequestBodies::markerNumbers (numbers));
}

} // namespace vexlo
