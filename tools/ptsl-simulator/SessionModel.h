#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <string>
#include <vector>

namespace vexlo::simulator
{

/** What the service answers: a PTSL task status and the reply's two JSON texts. */
struct Answer
{
    static constexpr int completed = 3;
    static constexpr int failed = 4;

    int status = completed;
    std::string body;
    std::string error;
};

/** Answers the session's commands from a small in-memory Pro Tools session: its name, the
    transport (playing or stopped), the timeline selection, the playback mode and the markers.
*/
class SessionModel
{
public:
    explicit SessionModel (juce::String sessionName);

    Answer handle (int command, const juce::var& body);

    static Answer failure (const juce::String& type, const juce::String& message);

private:
    Answer registerConnection();
    Answer selectionAsTimecode() const;
    Answer setSelection (const juce::var& body);
    Answer createMarker (const juce::var& body);
    Answer clearMarkers (const juce::var& body);
    Answer listMarkers() const;

    std::mutex lock;
    juce::String sessionName;
    int registrations = 0;
    bool playing = false;
    double inSeconds = 0.0, outSeconds = 0.0, playStartSeconds = 0.0;
    juce::String playbackMode { "PMode_Normal" };
    std::vector<juce::var> markers;
    int nextMarkerNumber = 1;
};

} // namespace vexlo::simulator
