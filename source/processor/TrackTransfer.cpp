#include "processor/TrackTransfer.h"

namespace vexlo
{

namespace
{
    constexpr int connectionTimeoutMs = 15000;
    constexpr int maxRedirects = 5;

    // Larger than any track a reference player is given; a longer body is no track of ours.
    constexpr juce::int64 maxTrackBytes = (juce::int64) 4 * 1024 * 1024 * 1024;

    bool isSuccessStatus (int status)
    {
        return status >= 200 && status <= 299;
    }
}

TransferResult fetchToFile (const juce::String& url, const juce::File& file, TransferCancel& cancel)
{
    std::unique_ptr<juce::FileOutputStream> out;
    bool fileFailed = false;

    // The file is made when the first bytes of a 2xx body arrive (or at the end, for an empty
    // one): an error reply never touches the disk.
    const auto openFile = [&]
    {
        file.deleteFile();
        out = std::make_unique<juce::FileOutputStream> (file, 0);
        fileFailed = out->failedToOpen();
        return ! fileFailed;
    };

    HttpRequest request;
    request.url = url;
    request.connectTimeoutMs = connectionTimeoutMs;
    request.maxRedirects = maxRedirects;
    request.maxBodyBytes = maxTrackBytes;
    request.cancel = &cancel;
    request.onBodyData = [&] (int status, const void* data, size_t size)
    {
        if (! isSuccessStatus (status))
            return false;

        if (out == nullptr && ! openFile())
            return false;

        if (! out->write (data, size))
        {
            fileFailed = true;
            return false;
        }

        return true;
    };

    const auto response = HttpTransfer::perform (request);

    const auto result = [&]
    {
        if (response.outcome == HttpResponse::Outcome::cancelled)
            return TransferResult::cancelled;

        if (fileFailed)
            return TransferResult::fileError;

        if (response.outcome != HttpResponse::Outcome::complete || ! isSuccessStatus (response.status))
            return TransferResult::sourceUnavailable;

        if (out == nullptr && ! openFile())
            return TransferResult::fileError;

        out->flush();
        return out->getStatus().wasOk() ? TransferResult::complete : TransferResult::fileError;
    }();

    out.reset();

    if (result != TransferResult::complete)
        file.deleteFile();

    return result;
}

} // namespace vexlo
