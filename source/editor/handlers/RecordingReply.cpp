#include "editor/handlers/RecordingReply.h"

#include "editor/handlers/Base64Text.h"
#include "editor/handlers/HandlerReplies.h"

namespace vexlo
{

juce::var makeRecordingReply (const RecordingResult& result)
{
    auto reply = makeOkReply (result.ok);
    auto* object = reply.getDynamicObject();

    object->setProperty ("debugSamples", static_cast<double> (result.numSamples));
    object->setProperty ("debugSR", result.sampleRate);
    object->setProperty ("debugFileSize", result.ok ? static_cast<double> (result.file.getSize()) : 0.0);

    if (! result.ok)
    {
        object->setProperty ("error", result.error);
        return reply;
    }

    object->setProperty ("wavBase64", fileToBase64Text (result.file));
    object->setProperty ("sampleRate", result.sampleRate);
    object->setProperty ("numSamples", static_cast<double> (result.numSamples));
    object->setProperty ("durationSec", result.sampleRate > 0.0 ? static_cast<double> (result.numSamples) / result.sampleRate
                                                                : 0.0);
    result.file.deleteFile();
    return reply;
}

} // namespace vexlo
