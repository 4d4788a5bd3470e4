/*
 * Builds the page's answer to the end of a recording. It always reports the sample count, sample
 * rate and file size. On success it embeds the whole WAV file as Base64 text and deletes the file.
 * A file too large for the page's frame turns the answer into a failure and the file is kept.
 */
#include "editor/handlers/RecordingReply.h"

#include "editor/handlers/Base64Text.h"
#include "editor/handlers/HandlerReplies.h"
#include "platform/webview/HelperFrames.h"

namespace vexlo
{

juce::int64 getMaximumRecordingText()
{
    // Reserves 1 MiB of the frame for the other keys and the surrounding script.
    constexpr juce::int64 roomForTheRestOfTheAnswer = 1024 * 1024;
    return static_cast<juce::int64> (helperframes::maximumPayloadSize) - roomForTheRestOfTheAnswer;
}

juce::var makeRecordingReply (const RecordingResult& result, juce::int64 maximumText)
{
    auto reply = makeOkReply (result.ok);
    auto* object = reply.getDynamicObject();

    object->setProperty ("debugSamples", static_cast<double> (result.numSamples));
    object->setProperty ("debugSR", result.sampleRate);
    // A failed recording may still leave its file (cut short by a full disk): its size is told
    // too. Without a file the size is 0.
    object->setProperty ("debugFileSize", static_cast<double> (result.file.getSize()));

    if (! result.ok)
    {
        object->setProperty ("error", result.error);
        return reply;
    }

    // Standard padded Base64 length, four characters per started group of three bytes. For
    // example, a 10-byte file gives 4 * ((10 + 2) / 3) = 16.
    const auto base64Length = 4 * ((result.file.getSize() + 2) / 3);

    if (base64Length > maximumText)
    {
        // The "ok" already set to true is overwritten here, so the page sees a failure even though
        // recording succeeded.
        object->setProperty ("ok", false);
        object->setProperty ("error", "Recording too long to send to the page; it is kept at " + result.file.getFullPathName());
        return reply;
    }

    object->setProperty ("wavBase64", fileToBase64Text (result.file));
    object->setProperty ("sampleRate", result.sampleRate);
    object->setProperty ("numSamples", static_cast<double> (result.numSamples));
    // A zero sample rate gives a duration of 0 rather than a division by zero.
    object->setProperty ("durationSec", result.sampleRate > 0.0 ? static_cast<double> (result.numSamples) / result.sampleRate
                                                                : 0.0);
    // The file is deleted only after its text is in the reply. The failure paths above return
    // before this line and keep their file.
    result.file.deleteFile();
    return reply;
}

} // namespace vexlo
