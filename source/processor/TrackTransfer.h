#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** Keeps track of the HTTP transfers in progress so that a shutting-down owner can cut them
    off at once instead of waiting for a slow or stalled server.
*/
class TransferCanceller
{
public:
    /** Registers a stream before it connects; false when cancelAll was already called. */
    bool add (juce::WebInputStream& stream);
    void remove (juce::WebInputStream& stream);

    /** Cancels every registered stream and refuses new ones from now on. */
    void cancelAll();

    bool isCancelled() const;

    /** True when the stream reports an error. Asked under the lock that cancelAll holds, as
        cancelling changes what the stream reports.
    */
    bool hasFailed (const juce::WebInputStream& stream) const;

private:
    juce::CriticalSection lock;
    juce::Array<juce::WebInputStream*> streams;
    bool cancelled = false;
};

/** How fetching a URL into a file ended. Only `complete` leaves the file behind. */
enum class TransferResult
{
    complete,          // the whole body of a 2xx reply is in the file
    sourceUnavailable, // no connection, an error status, or a body cut short
    fileError,         // the file could not be created or written
    cancelled          // the owner is shutting down
};

/** Fetches `url` with a plain GET (15 s connection time-out, up to 5 redirects) into `file`,
    replacing it, in 64 KiB chunks. Anything but a complete transfer deletes the file again,
    so a cut or failed download can never be taken for a cached track.
*/
TransferResult fetchToFile (const juce::String& url, const juce::File& file, TransferCanceller& canceller);

} // namespace vexlo
