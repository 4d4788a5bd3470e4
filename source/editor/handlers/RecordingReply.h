#pragma once

#include "processor/VexloAudioRecorder.h"

namespace vexlo
{

/** The most Base64 text a recording's answer may carry: what is left of the largest frame the
    page can be sent once the rest of the answer and its script have their room.
*/
juce::int64 getMaximumRecordingText();

/** The answer to "vexlo.recStop": the result's figures, and on success the whole WAV file as
    standard Base64 text. A successful recording's file is deleted once it has been read.

    A recording whose text would be longer than `maximumText` cannot reach the page: the answer
    is then a failure that names the file, and the file is kept, so a long take is never lost.
*/
juce::var makeRecordingReply (const RecordingResult& result, juce::int64 maximumText = getMaximumRecordingText());

} // namespace vexlo
