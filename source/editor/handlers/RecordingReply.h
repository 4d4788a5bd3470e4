#pragma once

#include "processor/VexloAudioRecorder.h"

namespace vexlo
{

/** The answer to "vexlo.recStop": the result's figures, and on success the whole WAV file as
    standard Base64 text. A successful recording's file is deleted once it has been read.
*/
juce::var makeRecordingReply (const RecordingResult& result);

} // namespace vexlo
