#pragma once

namespace vexlo
{

/** The player's load state as the page sees it. Unloading leaves it as it was. */
enum class AudioState : int
{
    idle              = 0, // no track was ever requested
    downloading       = 1, // a load is pending or the track is being fetched
    opening           = 2, // the cache file is being opened
    ready             = 3, // the track is playable
    sourceUnavailable = 4, // no URL, no connection, or the server did not deliver the whole file
    unsupportedFormat = 5, // no registered format reads the cache file
    cacheError        = 6  // the cache file could not be written, moved into place or opened
};

} // namespace vexlo
