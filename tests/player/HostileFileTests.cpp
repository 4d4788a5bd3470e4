#include "OggPages.h"
#include "TrackFixture.h"

#include "processor/AudioCache.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <unistd.h>

namespace
{
constexpr int ready = (int) vexlo::AudioState::ready;
constexpr int unsupported = (int) vexlo::AudioState::unsupportedFormat;

//==============================================================================
// Files written byte by byte: each header asks a reader for something no track needs.
struct Bytes
{
    juce::MemoryOutputStream out;

    Bytes& text (const char* t)           { out.write (t, 4); return *this; }
    Bytes& le32 (juce::uint32 v)          { out.writeInt ((int) v); return *this; }
    Bytes& le16 (int v)                   { out.writeShort ((short) v); return *this; }
    Bytes& be32 (juce::uint32 v)          { out.writeIntBigEndian ((int) v); return *this; }
    Bytes& be16 (int v)                   { out.writeShortBigEndian ((short) v); return *this; }
    Bytes& zeros (size_t n)               { out.writeRepeatedByte (0, n); return *this; }
    Bytes& raw (const void* d, size_t n)  { out.write (d, n); return *this; }

    juce::MemoryBlock block() const { return out.getMemoryBlock(); }
};

juce::MemoryBlock wav (int formatTag, int channels, int bits, size_t dataBytes, juce::uint32 bextSize = 0)
{
    Bytes b;
    b.text ("RIFF").le32 (0).text ("WAVE");
    b.text ("fmt ").le32 (16).le16 (formatTag).le16 (channels).le32 (48000)
     .le32 ((juce::uint32) (48000 * channels * bits / 8)).le16 (channels * bits / 8).le16 (bits);

    // Broadcast WAV's description chunk, as large as it says.
    if (bextSize != 0)
        b.text ("bext").le32 (bextSize).zeros (602);

    b.text ("data").le32 ((juce::uint32) dataBytes);

    juce::Random random (7);
    for (size_t i = 0; i < dataBytes; ++i)
        b.out.writeByte ((char) random.nextInt (256));

    return b.block();
}

juce::MemoryBlock aiff (int channels, int bits, juce::uint32 frames, size_t dataBytes)
{
    // 48000 Hz as an 80-bit extended float.
    static constexpr unsigned char rate48k[10] = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };

    Bytes b;
    b.text ("FORM").be32 ((juce::uint32) (4 + 26 + 16 + dataBytes)).text ("AIFF");
    b.text ("COMM").be32 (18).be16 (channels).be32 (frames).be16 (bits).raw (rate48k, 10);
    b.text ("SSND").be32 ((juce::uint32) (8 + dataBytes)).be32 (0).be32 (0);

    juce::Random random (9);
    for (size_t i = 0; i < dataBytes; ++i)
        b.out.writeByte ((char) random.nextInt (256));

    return b.block();
}

/** Four MPEG-1 layer III frame headers (128 kbit/s, 44.1 kHz) whose lengths chain, then random bytes. */
juce::MemoryBlock mpegHeadersThenJunk()
{
    juce::MemoryOutputStream out;
    juce::Random random (11);

    for (int frame = 0; frame < 4; ++frame)
    {
        const unsigned char header[4] = { 0xff, 0xfb, 0x90, 0x64 }; // 417-byte frames
        out.write (header, 4);

        for (int i = 0; i < 413; ++i)
            out.writeByte ((char) random.nextInt (256));
    }

    for (int i = 0; i < 200000; ++i)
        out.writeByte ((char) random.nextInt (256));

    return out.getMemoryBlock();
}

//==============================================================================
/** A real Ogg Vorbis file with one byte of its setup header changed (and its page's checksum
    made right, so the stream is taken): libvorbis 1.3.7 then divides by zero in its residue
    decoder (SIGFPE) when the first audio packet is decoded.
*/
juce::MemoryBlock vorbisWithOneByteChanged()
{
    constexpr double rate = 44100.0;
    juce::AudioBuffer<float> audio (2, 44100);

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        audio.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate));
        audio.setSample (1, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 660.0 * i / rate));
    }

    juce::MemoryBlock file;
    {
        juce::OggVorbisAudioFormat ogg;
        auto* out = new juce::MemoryOutputStream (file, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (ogg.createWriterFor (out, rate, 2, 16, {}, 0));
        EXPECT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    fixOggPages (file, true);
    EXPECT_EQ (file.getSize(), (size_t) 6810) << "Debian's libvorbis 1.3.7 encodes this file differently";
    file[1220] = (char) 70;
    fixOggPages (file, true);
    return file;
}

struct HostileCase
{
    const char* name;
    juce::MemoryBlock (*make)();
};

void PrintTo (const HostileCase& c, std::ostream* os) { *os << c.name; }

juce::int64 residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (juce::int64) resident * sysconf (_SC_PAGESIZE);
}

class HostileFiles : public TrackFixture, public ::testing::WithParamInterface<HostileCase> {};

TEST_P (HostileFiles, endInUnsupportedLeaveTheHostWellAndTheNextTrackPlays)
{
    const auto key = uniqueName (GetParam().name);
    const auto served = www().getChildFile (key + ".audio");
    const auto bytes = GetParam().make();
    ASSERT_TRUE (served.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto url = nginx().url ("/files/" + served.getFileName());

    const auto residentBefore = residentBytes();
    const auto started = std::chrono::steady_clock::now();

    EXPECT_EQ (loadAndWait (url, key), unsupported);
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (5));
    EXPECT_FALSE (player->isReady());
    EXPECT_TRUE (cacheFilesOf (key).isEmpty()) << cacheFilesOf (key).joinIntoString (", ");
    EXPECT_LT (residentBytes() - residentBefore, (juce::int64) 64 * 1024 * 1024);

    // The same process plays a real track next.
    const auto realKey = uniqueName ("afterHostile");
    makeLevelTrack (realKey + ".wav", 0.25f);
    EXPECT_EQ (loadAndWait (nginx().url ("/files/" + realKey + ".wav"), realKey), ready);
    EXPECT_FLOAT_EQ (renderedLevel(), 0.25f);
    EXPECT_DOUBLE_EQ (publishedDuration(), 1.0);

    // The plug-in is removed while the decoder works on the file.
    player->load (url, uniqueName (GetParam().name));
    juce::Thread::sleep (20);

    // A hang guard: the removal takes a few milliseconds (the figure is printed), where a
    // reader looping for ever on the buffering thread held it up for good.
    const auto removal = std::chrono::steady_clock::now();
    player.reset();
    const auto removalTime = std::chrono::steady_clock::now() - removal;
    EXPECT_LT (removalTime, std::chrono::milliseconds (2000));
    std::cout << "removal during decoding took "
              << std::chrono::duration_cast<std::chrono::microseconds> (removalTime).count() / 1000.0 << " ms" << std::endl;
}

INSTANTIATE_TEST_SUITE_P (Files, HostileFiles, ::testing::Values (
    // The decoder's process dies of a division by zero in libvorbis.
    HostileCase { "vorbisWithOneByteChanged", [] { return vorbisWithOneByteChanged(); } },
    // A frame wider than the readers' step made JUCE's readers loop for ever.
    HostileCase { "wavOf1441FloatChannels", [] { return wav (3, 1441, 32, 1441 * 4 * 8); } },
    HostileCase { "aiffOf24000BitSamples", [] { return aiff (2, 24000, 4, 2 * 3000 * 4); } },
    // Tiny files that asked for gigabytes.
    HostileCase { "wavOf5760Channels", [] { return wav (1, 5760, 8, 11000); } },
    HostileCase { "aiffOf32767Channels", [] { return aiff (32767, 16, 1, 65534); } },
    HostileCase { "wavWithA4GBBextChunk", [] { return wav (1, 2, 16, 100, 0xfffffff0u); } },
    // Sample widths no reader decodes played as silence.
    HostileCase { "wavOf12BitPcm", [] { return wav (1, 2, 12, 48000 * 3); } },
    HostileCase { "aiffOf4BitPcm", [] { return aiff (1, 4, 96000, 48000); } },
    // A few frame headers do not make a track.
    HostileCase { "mpegHeadersThenJunk", [] { return mpegHeadersThenJunk(); } }),
    [] (const auto& info) { return std::string (info.param.name); });

} // namespace
