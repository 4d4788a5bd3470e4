#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace vexlo
{

/** The outcome of one DAW command: the reply's JSON text on success, an error text otherwise. */
struct DawResult
{
    bool ok = false;
    std::string body;
    std::string error;
};

/** One marker the page asked to create. The number is only a hint: the DAW numbers markers itself. */
struct DawMarker
{
    int number = 1;
    double startSeconds = 0.0;
    double endSeconds = 0.0;
    juce::String name;
    juce::String comments;
};

/** One bounce of the session's mix into a folder. */
struct ExportRequest
{
    juce::String fileType;
    int bitDepth = 24;
    int sampleRate = 0;
    double startSeconds = 0.0;
    double endSeconds = -1.0;
    juce::String fileName;
    juce::String directory;
    bool offline = true;
};

/** Remote control of a DAW's session: connection, transport, selection, loop, markers and
    the bounce of its mix.

    Every operation runs on the DAW worker thread, except disconnect() and stop(), which a
    stopping worker may call from another thread while a connect or a command is under way.
*/
class DawAdapter
{
public:
    virtual ~DawAdapter() = default;

    /** Opens the connection and registers this client; true when registered. */
    virtual bool connect() = 0;

    /** Drops the connection and the registration. */
    virtual void disconnect() = 0;

    /** Drops the connection and the registration, and makes every connect or command fail at
        once, the one under way (whatever it waits for) and every later one, until resume().
    */
    virtual void stop() = 0;

    /** Takes back a stop: the next connect() connects again. */
    virtual void resume() = 0;

    virtual bool isConnected() const = 0;
    virtual std::string getSessionId() const = 0;

    virtual DawResult getSessionName() = 0;
    virtual DawResult getTransportState() = 0;
    virtual DawResult getTimelineSelection() = 0;
    virtual DawResult togglePlay() = 0;

    /** Moves the playhead: a selection of zero length at that time. */
    virtual DawResult seek (double seconds) = 0;
    virtual DawResult setSelection (double inSeconds, double outSeconds, double playStartSeconds) = 0;
    virtual DawResult setLoopPlayback (bool enabled) = 0;

    virtual DawResult getMarkers() = 0;
    virtual DawResult createMarker (int number, double startSeconds, double endSeconds,
                                    const std::string& name, const std::string& comments) = 0;
    virtual DawResult clearMarkers (const std::vector<int>& numbers) = 0;

    /** Bounces the session's mix as the JSON request describes. The bounce covers
        bounceSeconds of audio, or a length the DAW decides when that is 0, and may take as
        long as that audio plays.
    */
    virtual DawResult exportMix (const std::string& json, double bounceSeconds) = 0;
};

} // namespace vexlo
