#include "processor/AudioCache.h"

#include "platform/AsciiText.h"
#include "platform/PrivateFolder.h"
#include "platform/TemporaryFolder.h"

#include <random>

namespace vexlo
{

namespace
{
    // The longest name made from a key is key + "." + 8 digits + ".part"; file systems allow 255 units.
    constexpr size_t maxPlainKeyBytes = 255 - 14;

    juce::String hashName (const juce::String& text)
    {
        // Two's complement bit pattern, lower-case, no leading zeros.
        return juce::String::toHexString (text.hashCode64());
    }

    bool isReservedDeviceName (const juce::String& cacheKey)
    {
        // Windows refuses these names whatever extension follows them.
        const auto stem = juce::String (ascii::toUpperCase (cacheKey.upToFirstOccurrenceOf (".", false, false).trimEnd().toRawUTF8()));

        if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
            return true;

        return stem.length() == 4
            && (stem.startsWith ("COM") || stem.startsWith ("LPT"))
            && juce::CharacterFunctions::isDigit (stem[3]);
    }
}

juce::File AudioCache::getFolder()
{
    auto folder = getTemporaryFolder().getChildFile ("audio");
    makePrivateFolder (folder); // a failure shows up when a download opens its file
    return folder;
}

bool AudioCache::isPlainKey (const juce::String& cacheKey)
{
    if (cacheKey.isEmpty() || cacheKey == "." || cacheKey == "..")
        return false;

    if (cacheKey.getNumBytesAsUTF8() > maxPlainKeyBytes)
        return false;

    for (auto p = cacheKey.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c < 0x20 || c == 0x7f || juce::String ("/\\:*?\"<>|").containsChar (c))
            return false;
    }

    return ! isReservedDeviceName (cacheKey);
}

juce::String AudioCache::getBaseName (const juce::String& url, const juce::String& cacheKey)
{
    if (cacheKey.isEmpty())
        return hashName (url);

    return isPlainKey (cacheKey) ? cacheKey : "key-" + hashName (cacheKey);
}

juce::File AudioCache::makeTemporarySibling (const juce::File& cacheFile)
{
    // 32 random bits: two downloads of one track at the same time do not pick the same name.
    static_assert (sizeof (std::random_device::result_type) >= 4);
    const auto tag = juce::String::toHexString ((juce::int64) std::random_device{}()).paddedLeft ('0', 8);
    return cacheFile.getSiblingFile (cacheFile.getFileNameWithoutExtension() + "." + tag + ".part");
}

} // namespace vexlo
