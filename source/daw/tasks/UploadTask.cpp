#include "daw/tasks/UploadTask.h"

#include "daw/DawBridge.h"
#include "daw/tasks/TaskReplies.h"

namespace vexlo
{

namespace
{
    /** Counts the bytes of the request body sent so far on top of the earlier blocks, and ends
        the transfer once the worker is stopped (the shared state is then no longer written).
    */
    std::function<bool (int, int)> uploadProgress (const DawBridge* bridge, SharedPlaybackState* state, juce::int64 cumulativeBefore)
    {
        return [bridge, state, cumulativeBefore] (int bytesSent, int)
        {
            if (bridge->taskShouldStop())
                return false;

            state->uploadedBytes = cumulativeBefore + static_cast<juce::int64> (bytesSent);
            return true;
        };
    }

    /** Hands the stream's progress through sending the body to the callback. */
    struct UploadListener : public juce::WebInputStream::Listener
    {
        explicit UploadListener (std::function<bool (int, int)> callbackToUse) : callback (std::move (callbackToUse)) {}

        bool postDataSendProgress (juce::WebInputStream&, int bytesSent, int totalBytes) override
        {
            return callback (bytesSent, totalBytes);
        }

        std::function<bool (int, int)> callback;
    };
}

void UploadTask::operator()() const
{
    completion (send());
}

juce::var UploadTask::send() const
{
    const juce::File file (tempPath);

    if (! file.existsAsFile())
        return failureReply ("Temp file missing");

    juce::FileInputStream stream (file);

    if (stream.failedToOpen())
        return failureReply ("Cannot open temp file");

    // A negative offset would move the file pointer before the start of the file.
    if (offset < 0)
        return failureReply ("Seek failed");

    if (offset != stream.getPosition())
    {
        stream.setPosition (offset);

        if (stream.getPosition() != offset)
            return failureReply ("Seek failed");
    }

    juce::MemoryBlock block;
    const auto bytesRead = static_cast<juce::int64> (stream.readIntoMemoryBlock (block, static_cast<juce::pointer_sized_int> (length)));

    if (bytesRead != length)
        return failureReply ("Short read from temp file");

    // The address goes out exactly as the page wrote it: parsing its query into parameters
    // and writing it back would re-escape a presigned signature and lose bare keys.
    const auto request = juce::URL::createWithoutParsing (url).withPOSTData (block);

    auto* state = bridge->sharedState;
    state->uploadTotalBytes = totalBytes;
    state->uploadedBytes = cumulativeBefore;

    // Keys compare ignoring case, so "ETag", "Etag" and "etag" are all found.
    juce::StringPairArray responseHeaders (true);

    juce::WebInputStream response (request, false);
    response.withCustomRequestCommand ("PUT")
            .withExtraHeaders ("Content-Type: application/octet-stream")
            .withConnectionTimeout (60000);

    UploadListener listener { uploadProgress (bridge, state, cumulativeBefore) };

    // A stop ends the transfer at once, also while the server is not reading the body.
    const DawBridge::ScopedCancelAction cancelOnStop (*bridge, [&response] { response.cancel(); });
    const auto connected = response.connect (&listener);

    auto status = response.getStatusCode();
    responseHeaders = response.getResponseHeaders();

    if (! connected || response.isError())
    {
        TaskReply reply;
        reply.set ("ok", false);
        reply.set ("error", "PUT connect failed (status " + juce::String (status) + ")");
        reply.set ("status", status);
        return reply.value;
    }

    const auto body = response.readEntireStreamAsString();

    if (status < 200 || status > 299)
    {
        TaskReply reply;
        reply.set ("ok", false);
        reply.set ("status", status);
        reply.set ("body", body);
        reply.set ("error", "PUT status " + juce::String (status) + ": " + body.substring (0, 400));
        return reply.value;
    }

    const auto etag = responseHeaders["ETag"].unquoted();

    if (etag.isEmpty())
    {
        TaskReply reply;
        reply.set ("ok", false);
        reply.set ("status", status);
        reply.set ("error", "S3 PUT succeeded but no ETag in response (CloudFront stripping it?)");
        return reply.value;
    }

    TaskReply reply;
    reply.set ("ok", true);
    reply.set ("etag", etag);
    reply.set ("partNumber", partNumber);
    reply.set ("status", status);
    reply.set ("uploadedBytes", bytesRead);
    return reply.value;
}

void DawBridge::uploadBlock (juce::String tempPath, juce::int64 offset, juce::int64 length, juce::String url,
                             int partNumber, juce::int64 cumulativeBefore, juce::int64 totalBytes,
                             NativeFunctionCompletion completion)
{
    post (UploadTask { this, std::move (completion), std::move (tempPath), offset, length, std::move (url),
                       partNumber, cumulativeBefore, totalBytes });
}

} // namespace vexlo
