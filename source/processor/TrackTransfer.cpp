#include "processor/TrackTransfer.h"

namespace vexlo
{

bool TransferCanceller::add (juce::WebInputStream& stream)
{
    const juce::ScopedLock sl (lock);

    if (cancelled)
        return false;

    streams.add (&stream);
    return true;
}

void TransferCanceller::remove (juce::WebInputStream& stream)
{
    const juce::ScopedLock sl (lock);
    streams.removeFirstMatchingValue (&stream);
}

void TransferCanceller::cancelAll()
{
    const juce::ScopedLock sl (lock);
    cancelled = true;

    for (auto* stream : streams)
        stream->cancel();
}

bool TransferCanceller::isCancelled() const
{
    const juce::ScopedLock sl (lock);
    return cancelled;
}

bool TransferCanceller::hasFailed (const juce::WebInputStream& stream) const
{
    const juce::ScopedLock sl (lock);
    return cancelled || stream.isError();
}

namespace
{
    constexpr int connectionTimeoutMs = 15000;
    constexpr int maxRedirects = 5;
    constexpr int chunkBytes = 65536;
    constexpr size_t fileBufferBytes = 16384;

    /** Keeps a stream registered with the canceller for as long as it is in use. */
    struct ScopedRegistration
    {
        ScopedRegistration (TransferCanceller& c, juce::WebInputStream& s)
            : canceller (c), stream (s), registered (c.add (s)) {}

        ~ScopedRegistration()
        {
            if (registered)
                canceller.remove (stream);
        }

        TransferCanceller& canceller;
        juce::WebInputStream& stream;
        const bool registered;
    };

    bool isSuccessStatus (int status)
    {
        return status >= 200 && status <= 299;
    }

    TransferResult copyBody (juce::WebInputStream& stream, const juce::File& file, TransferCanceller& canceller)
    {
        juce::FileOutputStream out (file, fileBufferBytes);

        if (out.failedToOpen())
            return TransferResult::fileError;

        juce::HeapBlock<char> chunk (chunkBytes);
        juce::int64 received = 0;
        bool written = true;

        for (;;)
        {
            const auto numRead = stream.read (chunk.get(), chunkBytes);

            if (numRead <= 0)
                break;

            written = out.write (chunk.get(), static_cast<size_t> (numRead)) && written;
            received += numRead;
        }

        out.flush();
        written = written && out.getStatus().wasOk();

        // A connection cut mid-body shows as an error, or as fewer bytes than announced.
        const auto failed = canceller.hasFailed (stream);

        if (canceller.isCancelled())
            return TransferResult::cancelled;

        const auto announced = stream.getTotalLength();

        if (failed || (announced >= 0 && received != announced))
            return TransferResult::sourceUnavailable;

        return written ? TransferResult::complete : TransferResult::fileError;
    }
}

TransferResult fetchToFile (const juce::String& url, const juce::File& file, TransferCanceller& canceller)
{
    juce::WebInputStream stream (juce::URL (url), false);
    stream.withConnectionTimeout (connectionTimeoutMs);
    stream.withNumRedirectsToFollow (maxRedirects);

    const ScopedRegistration registration (canceller, stream);

    if (! registration.registered)
        return TransferResult::cancelled;

    // A refused or failed connection has no status code either.
    if (! stream.connect (nullptr) || ! isSuccessStatus (stream.getStatusCode()))
        return canceller.isCancelled() ? TransferResult::cancelled : TransferResult::sourceUnavailable;

    file.deleteFile();

    const auto result = copyBody (stream, file, canceller);

    if (result != TransferResult::complete)
        file.deleteFile();

    return result;
}

} // namespace vexlo
