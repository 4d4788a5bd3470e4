#include "editor/handlers/RecordingHandlers.h"

#include "editor/handlers/HandlerReplies.h"
#include "editor/handlers/RecordingReply.h"
#include "processor/VexloProcessor.h"

namespace vexlo
{

void handleRecStart (VexloProcessor& processor, const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    // Answered from the recorder's device thread once the device delivers audio or fails, by
    // its deadline: opening a device must not hold the message thread.
    processor.recorder.start ([completion] (const juce::String& error, const juce::String& debugStartInfo)
    {
        auto reply = makeOkReply (error.isEmpty());
        auto* object = reply.getDynamicObject();

        if (error.isNotEmpty())
            object->setProperty ("error", error);

        object->setProperty ("debugStartInfo", debugStartInfo);
        completion (reply);
    });
}

void handleRecStop (VexloProcessor& processor, const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    completion (makeRecordingReply (processor.recorder.stop()));
}

void handleRecCancel (VexloProcessor& processor, const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    processor.recorder.cancel();
    completion (makeOkReply (true));
}

} // namespace vexlo
