#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace vexlo
{

/** The JSON request bodies of the Pro Tools commands. Objects are written by juce::JSON with its
    default layout, members in the order Pro Tools documents them; texts are UTF-8.
*/
namespace PtslRequestBodies
{
    /** Empty-argument commands send this fixed text, not a written object. */
    inline const std::string emptyObject = "{}";

    /** Asks for the timeline selection as timecode. */
    inline const std::string timecodeSelection = R"({"location_type":"TLType_TimeCode"})";

    std::string registration();
    std::string playbackMode (bool loop);

    /** Times are sent as seconds with exactly six decimals. */
    juce::String secondsText (double seconds);
    std::string timelineSelection (double inSeconds, double outSeconds, double playStartSeconds);
    std::string markerNumbers (const std::vector<int>& numbers);

    /** A point marker, or a selection marker when the end is more than half a millisecond after the start. */
    std::string marker (double startSeconds, double endSeconds, const std::string& name, const std::string& comments);
}

} // namespace vexlo
