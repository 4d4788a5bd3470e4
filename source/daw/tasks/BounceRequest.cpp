/*
 * Builds the JSON body of the export-mix command as nested juce::DynamicObjects: a location part,
 * an audio part and a video part, then the top-level body that holds them. Each value is a string
 * token, taken from ExportTokens or fixed here. The bounce is sent to the given folder as a
 * directory destination and is not imported back into the session.
 */
#include "daw/tasks/BounceRequest.h"

#include "daw/PtslRequestBodies.h"
#include "daw/tasks/ExportTokens.h"

namespace vexlo
{

namespace
{
    juce::DynamicObject::Ptr makeObject()    { return new juce::DynamicObject(); }

    juce::var timelineLocation (double seconds)
    {
        auto location = makeObject();
        location->setProperty ("location", PtslRequestBodies::secondsText (seconds));
        location->setProperty ("time_type", "TLType_Seconds");
        // The var keeps its own reference to the object, so the object outlives the local Ptr.
        return location.get();
    }
}

juce::var makeBounceRequest (const ExportRequest& request, const juce::File& folder)
{
    auto locationInfo = makeObject();
    locationInfo->setProperty ("file_destination", "EM_FD_Directory");
    locationInfo->setProperty ("directory", folder.getFullPathName());
    locationInfo->setProperty ("import_after_bounce", "TB_False");

    auto audioInfo = makeObject();
    audioInfo->setProperty ("export_format", "EF_Interleaved");

    if (! isMp3 (request.fileType))
        audioInfo->setProperty ("bit_depth", bitDepthToken (request.bitDepth));

    // A rate without a token, such as 22050, yields an empty text, and the field is then left out.
    if (const auto rate = sampleRateToken (request.sampleRate); rate.isNotEmpty())
        audioInfo->setProperty ("sample_rate", rate);

    audioInfo->setProperty ("pad_to_frame_boundary", "TB_False");
    audioInfo->setProperty ("delivery_format", "EM_DF_FilePerMixSource");

    auto videoInfo = makeObject();
    videoInfo->setProperty ("include_video", "TB_False");

    auto body = makeObject();
    body->setProperty ("file_name", request.fileName);
    body->setProperty ("file_type", fileTypeToken (request.fileType));
    body->setProperty ("location_info", locationInfo.get());
    body->setProperty ("audio_info", audioInfo.get());
    body->setProperty ("video_info", videoInfo.get());
    body->setProperty ("offline_bounce", request.offline ? "TB_True" : "TB_False");

    // A start of 10 with an end of 10, or an end before the start, sends no range at all.
    if (request.endSeconds > request.startSeconds)
    {
        body->setProperty ("start_time", timelineLocation (request.startSeconds));
        body->setProperty ("end_time", timelineLocation (request.endSeconds));
    }

    return body.get();
}

} // namespace vexlo
