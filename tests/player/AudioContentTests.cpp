/*
 * Checks that AudioContent::findFormatExtension names a stream's format from its bytes, not its
 * name. Each case builds a byte block and pairs it with the extension expected: MP3 and FLAC are
 * found even behind an ID3v2 tag. Bytes that only begin like a format, random data after a tag,
 * and an empty stream all give an empty string.
 */
#include "PlayerTestSupport.h"

#include "processor/AudioContent.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
juce::MemoryBlock randomBytes (int numBytes)
{
    // A fixed seed makes the random bytes the same on every run.
    juce::Random random (42);
    juce::MemoryBlock bytes ((size_t) numBytes);

    for (auto& b : bytes)
        b = (char) random.nextInt (256);

    return bytes;
}

/** An ID3v2.4 tag of `bodySize` bytes of padding. */
juce::MemoryBlock id3v2Tag (int bodySize)
{
    // A 10-byte header followed by bodySize zero bytes.
    juce::MemoryBlock tag (10 + (size_t) bodySize, true);
    tag.copyFrom ("ID3\x04\x00\x00", 0, 6);

    // The size goes in four 7-bit groups, most significant first: 300000 gives bytes 0, 18, 39,
    // 96.
    for (int i = 0; i < 4; ++i)
        tag[6 + i] = (char) ((bodySize >> (7 * (3 - i))) & 0x7f);

    return tag;
}

juce::MemoryBlock lameMp3()
{
    const auto file = scratchFolder().getChildFile (uniqueName ("content") + ".mp3");
    // Half a second (22050 frames) of a 440 Hz stereo sine at 44.1 kHz, written to a scratch file
    // through the MP3 writer and read back as bytes.
    writeAudioFile (file, AudioFileType::mp3, 44100.0, 2, 22050, sineWave (440.0, 44100.0, 0.5f));
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

juce::MemoryBlock join (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock whole;

    for (const auto& part : parts)
        whole.append (part.getData(), part.getSize());

    return whole;
}

juce::MemoryBlock text (const char* t)
{
    return { t, std::strlen (t) };
}

struct ContentCase
{
    const char* name;
    juce::MemoryBlock (*make)();
    const char* extension;
};

void PrintTo (const ContentCase& c, std::ostream* os) { *os << c.name; }

class Content : public ::testing::TestWithParam<ContentCase> {};

TEST_P (Content, isTakenForTheFormatItReallyIs)
{
    const auto bytes = GetParam().make();
    juce::MemoryInputStream stream (bytes, false);
    EXPECT_EQ (vexlo::AudioContent::findFormatExtension (stream), juce::String (GetParam().extension));
}

// With a 300000-byte tag, the MP3 data begins 300010 bytes into the stream.
INSTANTIATE_TEST_SUITE_P (Files, Content, ::testing::Values (
    ContentCase { "mp3FromLame", [] { return lameMp3(); }, ".mp3" },
    ContentCase { "mp3BehindATagLargerThanTheHead", [] { return join ({ id3v2Tag (300000), lameMp3() }); }, ".mp3" },
    ContentCase { "randomBytesBehindATag", [] { return join ({ id3v2Tag (1000), randomBytes (200000) }); }, "" },
    ContentCase { "oneFrameHeaderThenRandomBytes", [] { return join ({ text ("\xff\xfb\x90\x64"), randomBytes (200000) }); }, "" },
    ContentCase { "flacBehindATag", [] { return join ({ id3v2Tag (500), text ("fLaC"), randomBytes (1000) }); }, ".flac" },
    ContentCase { "riffThatIsNoWave", [] { return join ({ text ("RIFF"), randomBytes (4), text ("AVI LIST"), randomBytes (5000) }); }, "" },
    ContentCase { "empty", [] { return juce::MemoryBlock(); }, "" }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
