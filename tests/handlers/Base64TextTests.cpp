/*
 * Checks fileToBase64Text by writing bytes to a temporary file and encoding that file. The results
 * are compared with the standard vectors, with JUCE's own Base64 at lengths around three read
 * blocks, and with the empty text for inputs that cannot be read.
 */
#include "editor/handlers/Base64Text.h"

#include <gtest/gtest.h>

namespace vexlo::test
{
namespace
{
juce::String encodeViaFile (const void* bytes, size_t numBytes)
{
    const juce::TemporaryFile file;
    file.getFile().replaceWithData (bytes, numBytes);
    return fileToBase64Text (file.getFile());
}

TEST (Base64Text, standardAlphabetWithPadding)
{
    // The test vectors of the Base64 standard, plus bytes that use "+" and "/".
    const struct { const char* bytes; const char* text; } cases[] = {
        { "",       "" },
        { "f",      "Zg==" },
        { "fo",     "Zm8=" },
        { "foo",    "Zm9v" },
        { "foob",   "Zm9vYg==" },
        { "fooba",  "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
        { "\xfb\xff\xbf", "+/+/" },
    };

    // Streaming the input bytes after the check names the case that failed.
    for (const auto& c : cases)
        EXPECT_EQ (encodeViaFile (c.bytes, strlen (c.bytes)), c.text) << c.bytes;
}

TEST (Base64Text, wholeFilesAcrossReadBlocksRoundTrip)
{
    // Lengths around the encoder's read block, with every byte value in them.
    juce::MemoryBlock bytes;

    // Builds 3 * 16384 + 2 bytes, enough for the longest length tested below.
    for (int i = 0; i < 3 * 16384 + 2; ++i)
    {
        const auto byte = (uint8_t) (i * 7 + (i >> 8));
        bytes.append (&byte, 1);
    }

    for (size_t length : { (size_t) 3 * 16384 - 1, (size_t) 3 * 16384, (size_t) 3 * 16384 + 1, (size_t) 3 * 16384 + 2 })
    {
        const auto text = encodeViaFile (bytes.getData(), length);
        EXPECT_EQ (text, juce::Base64::toBase64 (bytes.getData(), length)) << length;
        // Padded Base64 has four characters for each started group of three bytes. For example,
        // 49151 bytes give (49151 + 2) / 3 = 16384 groups, which is 65536 characters.
        EXPECT_EQ ((size_t) text.length(), 4 * ((length + 2) / 3)) << length;
    }
}

TEST (Base64Text, whatCannotBeReadIsEmpty)
{
    const juce::TemporaryFile folder;
    folder.getFile().createDirectory();

    EXPECT_EQ (fileToBase64Text ({}), juce::String());
    EXPECT_EQ (fileToBase64Text (folder.getFile()), juce::String());
    EXPECT_EQ (fileToBase64Text (folder.getFile().getChildFile ("missing.wav")), juce::String());

    folder.getFile().deleteRecursively();
}

} // namespace
} // namespace vexlo::test
