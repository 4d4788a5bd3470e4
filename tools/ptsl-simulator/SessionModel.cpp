/*
 * Simulates a Pro Tools session in memory and answers PTSL commands from it. handle takes the
 * model's mutex and dispatches on the command number to small handlers. Each handler reads or
 * changes one piece of state (transport, timeline selection, playback mode, markers) and returns
 * an Answer. Replies are single-line JSON with status completed. Failures carry an empty body and
 * an error object built by failure, which the service also uses for bounce errors.
 */
#include "SessionModel.h"

#include <cmath>

namespace vexlo::simulator
{

namespace Command
{
    // Command numbers the model handles; any other number is answered as unknown.
    enum
    {
        setPlaybackMode      = 32,
        getSessionName       = 42,
        getTransportState    = 59,
        clearMarkers         = 61,
        togglePlayState      = 64,
        getMarkers           = 69,
        registerConnection   = 70,
        createMarker         = 71,
        setTimelineSelection = 81,
        getTimelineSelection = 131
    };
}

static Answer replyWith (const juce::var& object)
{
    // The true argument serialises the object on one line.
    return { Answer::completed, juce::JSON::toString (object, true).toStdString(), {} };
}

static Answer emptyReply()
{
    return { Answer::completed, "{}", {} };
}

static juce::var objectWith (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());

    for (const auto& [name, value] : properties)
        object->setProperty (name, value);

    return juce::var (object.get());
}

static juce::String timecode (double seconds)
{
    // Seconds become whole frames at 24 fps, with negatives clamped to zero; for example, 3661.5 s
    // gives 87876 frames, 3661 whole seconds, and "01:01:01:12".
    const auto frames = static_cast<int64_t> (std::llround (std::max (seconds, 0.0) * 24.0));
    const auto whole = frames / 24;
    return juce::String::formatted ("%02d:%02d:%02d:%02d", static_cast<int> (whole / 3600),
                                    static_cast<int> ((whole / 60) % 60), static_cast<int> (whole % 60),
                                    static_cast<int> (frames % 24));
}

SessionModel::SessionModel (juce::String name)
    : sessionName (std::move (name))
{
}

Answer SessionModel::failure (const juce::String& type, const juce::String& message)
{
    return { Answer::failed, {},
             juce::JSON::toString (objectWith ({ { "command_error_type", type },
                                                 { "command_error_message", message },
                                                 { "is_warning", false } }), true).toStdString() };
}

Answer SessionModel::handle (int command, const juce::var& body)
{
    // One lock covers the whole dispatch, so commands from concurrent calls see and change the
    // state one at a time.
    const std::lock_guard<std::mutex> guard (lock);

    switch (command)
    {
        case Command::registerConnection:   return registerConnection();
        case Command::getSessionName:       return replyWith (objectWith ({ { "session_name", sessionName } }));
        case Command::getTransportState:    return replyWith (objectWith ({ { "current_setting", playing ? "TS_TransportPlaying"
                                                                                                         : "TS_TransportStopped" } }));
        // Toggling needs no body; each call flips the state, so two toggles leave the transport as
        // it was.
        case Command::togglePlayState:      playing = ! playing; return emptyReply();
        case Command::getTimelineSelection: return selectionAsTimecode();
        case Command::setTimelineSelection: return setSelection (body);
        // The mode is stored as any text given, with no check; nothing in this model reads it
        // back.
        case Command::setPlaybackMode:      playbackMode = body["playback_mode"].toString(); return emptyReply();
        case Command::getMarkers:           return listMarkers();
        case Command::createMarker:         return createMarker (body);
        case Command::clearMarkers:         return clearMarkers (body);
        // Unknown commands fail rather than succeed, so a client relying on an unsimulated command
        // notices.
        default:                            return failure ("PT_UnknownCommand", "command " + juce::String (command) + " is not simulated");
    }
}

Answer SessionModel::registerConnection()
{
    // The millisecond time plus a running count keeps ids distinct even for two registrations in
    // the same millisecond.
    const auto id = "sim-" + juce::String (juce::Time::currentTimeMillis()) + "-" + juce::String (++registrations);
    return replyWith (objectWith ({ { "session_id", id } }));
}

Answer SessionModel::selectionAsTimecode() const
{
    // Times are stored in seconds but always reported as timecode, so a set followed by a get
    // gives back a different format.
    return replyWith (objectWith ({ { "in_time", timecode (inSeconds) },
                                    { "out_time", timecode (outSeconds) },
                                    { "play_start_marker_time", timecode (playStartSeconds) },
                                    { "location_type", "TLType_TimeCode" } }));
}

Answer SessionModel::setSelection (const juce::var& body)
{
    // Only seconds are accepted; any other location type fails and leaves the selection as it was.
    if (body["location_type"].toString() != "TLType_Seconds")
        return failure ("PT_InvalidParameter", "location_type must be TLType_Seconds");

    // Each value is read through its text form, so both JSON strings and numbers are accepted;
    // text that doesn't parse reads as 0.
    inSeconds = body["in_time"].toString().getDoubleValue();
    outSeconds = body["out_time"].toString().getDoubleValue();
    playStartSeconds = body["play_start_marker_time"].toString().getDoubleValue();
    return emptyReply();
}

Answer SessionModel::createMarker (const juce::var& body)
{
    if (! body.isObject() || body["name"].toString().isEmpty())
        return failure ("PT_InvalidParameter", "a marker needs a name");

    juce::DynamicObject::Ptr marker (new juce::DynamicObject());
    // The number is assigned before the body's properties are copied, so a "number" in the body
    // overrides it; the counter advances only for markers that are accepted.
    marker->setProperty ("number", nextMarkerNumber++);

    for (const auto& property : body.getDynamicObject()->getProperties())
        marker->setProperty (property.name, property.value);

    markers.emplace_back (marker.get());
    return emptyReply();
}

Answer SessionModel::clearMarkers (const juce::var& body)
{
    const auto* numbers = body["location_list"].getArray();

    if (numbers == nullptr)
        return failure ("PT_InvalidParameter", "location_list must be an array");

    int cleared = 0;

    for (const auto& number : *numbers)
    {
        const auto before = markers.size();
        // Every marker with this number is removed; for markers 1, 2, 3 and a list [2, 5], one is
        // cleared and the failure count below is 1.
        markers.erase (std::remove_if (markers.begin(), markers.end(),
                                       [&] (const juce::var& m) { return static_cast<int> (m["number"]) == static_cast<int> (number); }),
                       markers.end());
        cleared += static_cast<int> (before - markers.size());
    }

    return replyWith (objectWith ({ { "success_count", cleared },
                                    { "failure_count", numbers->size() - cleared } }));
}

Answer SessionModel::listMarkers() const
{
    juce::Array<juce::var> list;

    // Markers are listed in creation order, each with its number and whatever the create request
    // carried.
    for (const auto& marker : markers)
        list.add (marker);

    return replyWith (objectWith ({ { "memory_locations", list } }));
}

} // namespace vexlo::simulator
