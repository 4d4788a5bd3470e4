#include "daw/tasks/UploadTask.h"

#include "daw/DawBridge.h"
#include "daw/tasks/TaskReplies.h"
#include "net/HttpTransfer.h"

namespace vexlo
{

namespace
{
    constexpr int connectionTimeoutMs = 60000;
    constexpr int maxRedirects = 5;

    // A store's reply to a PUT is a few hundred bytes (an error document at most); the page
    // gets the whole body, so a longer one is no reply of a store and ends the request.
    constexpr juce::int64 maxReplyBodyBytes = 1024 * 1024;

    /** Counts the bytes of the request body sent so far on top of the earlier blocks. Runs on the
        worker thread while the PUT is under way; a stopped transfer calls it no more, so the
        shared state is not written after a stop.
    */
    std::function<bool (juce::int64, juce::int64)> uploadProgress (UploadProgress* progress, juce::int64 cumulativeBefore)
    {
        return [progress, cumulativeBefore] (juce::int64 bytesSent, juce::int64)
        {
            progress->uploadedBytes = cumulativeBefore + bytesSent;
            return true;
        };
    }

    juce::var connectFailedReply (int status)
    {
        TaskReply reply;
        reply.set ("ok", false);
        reply.set ("error", "PUT connect failed (status " + juce::String (status) + ")");
        reply.set ("status", status);
        return reply.value;
    }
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

    // The body is read from the file as it goes out, so the block is never held in memory;
    // a block the file cannot fill is refused here, before anything is sent.
    if (length < 0 || stream.getTotalLength() - offset < length)
        return failureReply ("Short read from temp file");

    if (const auto problem = HttpTransfer::checkUrl (url); problem.isNotEmpty())
    {
        TaskReply reply;
        reply.set ("ok", false);
        reply.set ("error", "PUT not sent: " + problem);
        reply.set ("status", 0);
        return reply.value;
    }

    auto* progress = &context->getUploadProgress();
    progress->uploadTotalBytes = totalBytes;
    progress->uploadedBytes = cumulativeBefore;

    // The address goes out exactly as the page wrote it: parsing its query into parameters
    // and writing it back would re-escape a presigned signature and lose bare keys.
    HttpRequest request;
    request.url = url;
    request.command = "PUT";
    request.headers.add ("Content-Type: application/octet-stream");
    request.connectTimeoutMs = connectionTimeoutMs;
    request.maxRedirects = maxRedirects;
    request.body = &stream;
    request.bodyLength = length;
    request.onProgress = uploadProgress (progress, cumulativeBefore);
    request.maxBodyBytes = maxReplyBodyBytes;

    // A stop (also one that came before this point) wakes the transfer at once, even while the
    // server is not reading the body, and ends it before the progress is counted again.
    TransferCancel cancel;
    request.cancel = &cancel;
    const DawTaskContext::ScopedCancelAction cancelOnStop (*context, [&cancel] { cancel.cancel(); });

    const auto response = HttpTransfer::perform (request);
    const auto status = response.status;

    using Outcome = HttpResponse::Outcome;

    if (response.outcome == Outcome::bodyUnreadable)
        return failureReply ("Short read from temp file");

    if (response.outcome == Outcome::bodyTooLong)
    {
        TaskReply reply;
        reply.set ("ok", false);
        reply.set ("status", status);
        reply.set ("error", "PUT reply body longer than " + juce::String (maxReplyBodyBytes) + " bytes");
        return reply.value;
    }

    // A response whose body had begun to arrive counts as a response, even if the connection
    // broke afterwards; anything else that did not complete never connected as far as the page
    // is concerned.
    if (response.outcome != Outcome::complete && (response.outcome != Outcome::failed || response.bodyBytes == 0))
        return connectFailedReply (status);

    const auto body = response.body.toString();

    if (status < 200 || status > 299)
    {
        TaskReply reply;
        reply.set ("ok", false);
        reply.set ("status", status);
        reply.set ("body", body);
        reply.set ("error", "PUT status " + juce::String (status) + ": " + body.substring (0, 400));
        return reply.value;
    }

    // A success for a request that went out short (a server that answered before the body had
    // arrived, or a redirect that dropped it) would name a part that lacks bytes.
    if (response.bodyBytesSent != length)
    {
        TaskReply reply;
        reply.set ("ok", false);
        reply.set ("status", status);
        reply.set ("error", "PUT status " + juce::String (status) + " but only " + juce::String (response.bodyBytesSent)
                                + " of the block's " + juce::String (length) + " bytes were sent");
        return reply.value;
    }

    // Header names compare ignoring case, so "ETag", "Etag" and "etag" are all found.
    const auto etag = response.headers["etag"].unquoted();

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
    reply.set ("uploadedBytes", length);
    return reply.value;
}

void DawBridge::uploadBlock (juce::String tempPath, juce::int64 offset, juce::int64 length, juce::String url,
                             int partNumber, juce::int64 cumulativeBefore, juce::int64 totalBytes,
                             NativeFunctionCompletion completion)
{
    post (UploadTask { context, std::move (completion), std::move (tempPath), offset, length, std::move (url),
                       partNumber, cumulativeBefore, totalBytes });
}

} // namespace vexlo
