/*
 * Checks how AudioCache::getBaseName names cache files. Without a key, the name is a hex hash of
 * the URL, checked against an independent reimplementation. With a key that isPlainKey accepts,
 * the key is the name unchanged. Any other key gives a "key-" name that is itself plain, stays
 * inside the cache folder, is distinct for distinct keys and ignores the URL.
 */
#include "processor/AudioCache.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

namespace
{
using vexlo::AudioCache::getBaseName;
using vexlo::AudioCache::isPlainKey;

// The URL hash computed independently: per code point, times 101 plus the code point, 64-bit wrap.
std::string referenceHashName (const juce::String& url)
{
    // Multiply by 101, then add each code point, letting uint64_t wrap; the result is printed in
    // lower-case hex without leading zeros.
    uint64_t hash = 0;

    for (auto p = url.getCharPointer(); ! p.isEmpty();)
        hash = hash * 101u + (uint64_t) p.getAndAdvance();

    std::ostringstream out;
    out << std::hex << hash;
    return out.str();
}

TEST (CacheNaming, withoutKeyTheUrlHashNamesTheFile)
{
    // 'a' gives 97, then 97*101+98 = 9895, then 9895*101+99 = 999494, which is 0xf4046.
    EXPECT_EQ (getBaseName ("abc", {}), "f4046");
    EXPECT_EQ (getBaseName (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")), {}), "e9"); // code point, not bytes

    const juce::String longUrl ("http://127.0.0.1:8080/tracks/reference-mix-final.wav?version=7");
    const auto name = getBaseName (longUrl, {});
    EXPECT_EQ (name.toStdString(), referenceHashName (longUrl));
    // Sixteen hex digits means the top nibble is non-zero; a shorter hash would give a shorter
    // name.
    EXPECT_EQ (name.length(), 16) << "this URL's hash has its top bit set";
    // The hash is unsigned, so no minus sign appears even with the top bit set.
    EXPECT_FALSE (name.containsChar ('-'));
}

TEST (CacheNaming, plainKeysStayAsTheyAre)
{
    for (const auto* key : { "track-42", "My Song (final) v2", "mix.2024.06", "abc..def", "CONSOLE", "com10" })
    {
        EXPECT_TRUE (isPlainKey (key)) << key;
        EXPECT_EQ (getBaseName ("http://x/y", key), juce::String (key));
    }

    const auto unicode = juce::String (juce::CharPointer_UTF8 ("\xc3\xbcber-m\xc3\xbcnchen"));
    EXPECT_EQ (getBaseName ("u", unicode), unicode);
    // 241 characters stays plain; the unsafe list below shows 242 does not.
    EXPECT_EQ (getBaseName ("u", juce::String::repeatedString ("a", 241)).length(), 241);
}

TEST (CacheNaming, keysThatAreNoPlainFileNameNeverLeaveTheCacheFolder)
{
    const juce::String unsafe[] = { "../escape", "..", ".", "a/b", "a\\b", "/etc/passwd", "C:\\evil", "c:stream",
                                    "what?", "star*", "quote\"d", "<tag>", "pi|pe", "tab\tkey", "new\nline",
                                    juce::String::charToString (0x7f), "CON", "nul.txt", "Com1", "lpt9.bin ",
                                    juce::String::repeatedString ("a", 242) };

    // getChildFile only computes paths, so the folder need not exist.
    const auto folder = juce::File ("/tmp/vexlo-cache-naming");
    juce::StringArray names;

    for (const auto& key : unsafe)
    {
        EXPECT_FALSE (isPlainKey (key)) << key;

        const auto name = getBaseName ("http://x/y", key);
        EXPECT_TRUE (name.startsWith ("key-")) << key;
        EXPECT_TRUE (isPlainKey (name)) << key;
        // A parent equal to the folder means the name holds no separator or dot segment that moves
        // the file elsewhere.
        EXPECT_EQ (folder.getChildFile (name + ".bin").getParentDirectory(), folder) << key;
        names.addIfNotAlreadyThere (name);
    }

    // Each of the 21 unsafe keys must map to its own name.
    EXPECT_EQ (names.size(), (int) std::size (unsafe)) << "distinct keys keep distinct files";
    EXPECT_EQ (getBaseName ("u", "../escape"), getBaseName ("other", "../escape")) << "the key decides, not the URL";
}
} // namespace
