#pragma once

#include "net/HttpTransfer.h"

namespace vexlo
{

/** How fetching a URL into a file ended. Only `complete` leaves the file behind. */
enum class TransferResult
{
    complete,          // the whole body of a 2xx reply is in the file
    sourceUnavailable, // no connection, an error status, or a body cut short
    fileError,         // the file could not be created or written
    cancelled          // the transfer was cancelled (a newer load, an unload, shutdown)
};

/** Fetches `url` with a plain GET (15 s connection time-out, up to 5 redirects) into `file`,
    replacing it, writing the body as it arrives. Anything but a complete transfer deletes the
    file again, so a cut or failed download can never be taken for a cached track.
*/
TransferResult fetchToFile (const juce::String& url, const juce::File& file, TransferCancel& cancel);

} // namespace vexlo
