/*
 * Builds the JSON request bodies of the Pro Tools scripting commands. Each builder fills a
 * juce::DynamicObject with members in the order it sets them and writes it through toJson. Names
 * and comments are read as UTF-8. Selection times go out as seconds with six decimals, and marker
 * times as 24 fps timecode from formatTimecode.
 */
#include "daw/PtslRequestBodies.h"

#include "daw/ProToolsTimecode.h"

#include <juce_core/juce_core.h>

namespace vexlo::PtslRequestBodies
{

static std::string toJson (const juce::DynamicObject::Ptr& object)
{
    return juce::JSON::toString (juce::var (object.get())).toStdString();
}

// The byte count is passed explicitly, so the whole std::string is read as UTF-8 and not cut at a
// terminator.
static juce::String utf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

juce::String secondsText (double seconds)
{
    // Fixed six decimal places, so 1.5 is sent as "1.500000".
    return juce::String (seconds, 6);
}

std::string registration()
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("company_name", "Vexlo");
    object->setProperty ("application_name", "Vexlo DAW Plugin");
    return toJson (object);
}

std::string playbackMode (bool loop)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("playback_mode", loop ? "PMode_Loop" : "PMode_Normal");
    return toJson (object);
}

std::string timelineSelection (double inSeconds, double outSeconds, double playStartSeconds)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("in_time", secondsText (inSeconds));
    object->setProperty ("out_time", secondsText (outSeconds));
    object->setProperty ("play_start_marker_time", secondsText (playStartSeconds));
    object->setProperty ("location_type", "TLType_Seconds");
    return toJson (object);
}

// The numbers go out in the order given; an empty vector sends an empty location_list.
std::string markerNumbers (const std::vector<int>& numbers)
{
    juce::Array<juce::var> list;

    for (auto number : numbers)
        list.add (number);

    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("location_list", list);
    return toJson (object);
}

std::string marker (double startSeconds, double endSeconds, const std::string& name, const std::string& comments)
{
    // Compared in seconds, not frames: a range shorter than a frame still makes a selection marker.
    const bool isRange = endSeconds > startSeconds + 0.0005;

    juce::DynamicObject::Ptr generalProperties (new juce::DynamicObject());

    // Each of these general properties is sent as false.
    for (auto* property : { "zoom_settings", "pre_post_roll_times", "track_visibility",
                            "track_heights", "group_enables", "window_configuration" })
        generalProperties->setProperty (property, false);

    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("name", utf8 (name));
    object->setProperty ("start_time", formatTimecode (startSeconds));
    // A point marker repeats its start as its end, so an end at or before the start is never sent.
    // A range can still round to one frame: start 10.0 and end 10.001 is a range (10.001 >
    // 10.0005), yet both round to frame 240 and read "00:00:10:00", sent with TP_Selection.
    object->setProperty ("end_time", formatTimecode (isRange ? endSeconds : startSeconds));
    object->setProperty ("time_properties", isRange ? "TP_Selection" : "TP_Marker");
    object->setProperty ("reference", "MLR_FollowTrackTimebase");
    object->setProperty ("general_properties", generalProperties.get());
    object->setProperty ("comments", utf8 (comments));
    // The colour index is always 0.
    object->setProperty ("color_index", 0);
    object->setProperty ("location", "MLC_MainRuler");
    return toJson (object);
}

} // namespace vexlo::PtslRequestBodies
