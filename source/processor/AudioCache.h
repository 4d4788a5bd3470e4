#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** Naming rules of the reference-track cache, in <temporary folder>/Vexlo/audio: per track the
    download as the server gave it, "<base name>.bin", and the track decoded into the player's
    own form, "<base name>.pcm" (see CanonicalTrack). Each download and each decoding writes a
    sibling of its own while it runs, "<base name>.<8 hexadecimal digits>.part", so that several
    players (in this process or another) never write into each other's file; the finished file
    is moved into place by a rename, and one that is there already is kept.
*/
namespace AudioCache
{
    constexpr const char* decodedExtension = ".pcm";

    /** The cache folder, made owner-only here when it is missing. */
    juce::File getFolder();

    /** True when a cache key can be used unchanged as a file name on every target system:
        no path separators or other characters a file system refuses, no control characters,
        not "." or "..", no reserved device name, and short enough for the longest suffix.
    */
    bool isPlainKey (const juce::String& cacheKey);

    /** The file name without extension for a track. A plain key is used as it is; any other
        non-empty key becomes "key-" and the hexadecimal hash of the key, so it can never
        address anything outside the cache folder. Without a key the name is the lower-case
        hexadecimal 64-bit hash of the URL.
    */
    juce::String getBaseName (const juce::String& url, const juce::String& cacheKey);

    /** A new temporary name for one download of the given cache file, in the same folder. */
    juce::File makeTemporarySibling (const juce::File& cacheFile);
}

} // namespace vexlo
