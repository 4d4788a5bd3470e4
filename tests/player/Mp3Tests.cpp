/*
 * Builds MP3 files with the external lame encoder from a 4 s, 440 Hz stereo sine, optionally
 * prefixed by hand-built ID3v2 tags or carrying a large picture tag, and checks that the player
 * publishes a duration of 4.0 to 4.1 s and plays the sine at the right level and pitch. Each
 * Mp3Case picks a sample rate, lame options, a prefix builder and whether to add album art. encode
 * writes the input WAV, runs lame, prepends the prefix and places the result in the served folder.
 * The test then loads it through the server and renders one second.
 */
#include "TrackFixture.h"

namespace
{
constexpr int ready = (int) vexlo::AudioState::ready;
constexpr double frequency = 440.0;
constexpr float amplitude = 0.5f;
constexpr double seconds = 4.0;

// Splits a value into four 7-bit groups, most significant first, each in a byte whose top bit is
// clear, so it covers 28 bits. For example, 200 becomes 0x00 0x00 0x01 0x48.
juce::MemoryBlock syncSafe (juce::uint32 value)
{
    const char bytes[4] = { (char) ((value >> 21) & 0x7f), (char) ((value >> 14) & 0x7f),
                            (char) ((value >> 7) & 0x7f), (char) (value & 0x7f) };
    return { bytes, 4 };
}

/** An ID3v2 tag with a title and some padding, in version 2.3 or 2.4 (with a footer if asked). */
juce::MemoryBlock id3Tag (int version, bool footer)
{
    // The frame's size counts the text-encoding byte plus the 13 title bytes, so it is 14.
    const juce::String title ("Reference mix");
    juce::MemoryOutputStream frame;
    frame.write ("TIT2", 4);
    const auto frameSize = (juce::uint32) title.length() + 1;

    // A version 2.4 frame size is sync-safe; version 2.3 writes it as a plain 32-bit big-endian
    // integer.
    if (version == 4)
        frame << syncSafe (frameSize);
    else
        frame.writeIntBigEndian ((int) frameSize);

    // Two zero frame-flag bytes; the value is 0, so the byte order of writeShort does not matter.
    frame.writeShort (0);
    frame.writeByte (0); // ISO-8859-1
    frame.write (title.toRawUTF8(), (size_t) title.length());
    // The 64 zero bytes count in the tag size but belong to no frame: 4 + 4 + 2 + 1 + 13 + 64
    // gives a body of 88 bytes.
    frame.writeRepeatedByte (0, 64); // padding

    const auto bodySize = (juce::uint32) frame.getDataSize();
    juce::MemoryOutputStream tag;
    tag.write ("ID3", 3);
    // The header is "ID3", major version, revision 0, a flags byte and the sync-safe body size,
    // which excludes the header and the footer.
    tag.writeByte ((char) version);
    tag.writeByte (0);
    // Flag 0x10 announces the footer that follows the body.
    tag.writeByte (footer ? 0x10 : 0);
    tag << syncSafe (bodySize);
    tag << frame.getMemoryBlock();

    if (footer)
    {
        // The footer repeats the header with its identifier reversed, so its size is the same body
        // size.
        tag.write ("3DI", 3);
        tag.writeByte ((char) version);
        tag.writeByte (0);
        tag.writeByte (0x10);
        tag << syncSafe (bodySize);
    }

    return tag.getMemoryBlock();
}

/** The encoder's input: 16-bit PCM, which lame reads as every encoder does. */
void writePcm16Wav (const juce::File& file, double sampleRate, const SampleFunction& sample)
{
    // Two channels at any sample rate, seconds * sampleRate frames; at 44100 Hz that is 176400.
    juce::AudioBuffer<float> audio (2, (int) (seconds * sampleRate));

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (channel, i, sample (channel, i));

    // FileOutputStream appends to an existing file, so any earlier file is removed first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    // The writer took the stream; it writes the header and closes the file when the unique_ptr
    // goes out of scope at the end of the function.
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

struct Mp3Case
{
    const char* name;
    double sampleRate;
    juce::StringArray lameOptions;
    // Null means lame's output is served unchanged.
    juce::MemoryBlock (*prefix)();  // tags put before lame's output
    bool albumArt;
};

void PrintTo (const Mp3Case& c, std::ostream* os) { *os << c.name; }

class Mp3Files : public TrackFixture, public ::testing::WithParamInterface<Mp3Case>
{
protected:
    // Uses EXPECT rather than ASSERT, so a failed step still returns the served file and the load
    // afterwards reports what went wrong.
    juce::File encode (const juce::String& key)
    {
        const auto& c = GetParam();
        const auto input = scratchFolder().getChildFile (key + ".input.wav");
        const auto encoded = scratchFolder().getChildFile (key + ".lame.mp3");
        writePcm16Wav (input, c.sampleRate, sineWave (frequency, c.sampleRate, amplitude));

        juce::StringArray command { "lame", "--quiet" };
        command.addArray (c.lameOptions);

        if (c.albumArt)
        {
            // Over 64 KiB of picture: a JPEG signature and noise.
            const auto art = scratchFolder().getChildFile (key + ".art.jpg");
            juce::MemoryOutputStream picture;
            const unsigned char jpeg[] = { 0xff, 0xd8, 0xff, 0xe0 };
            picture.write (jpeg, sizeof (jpeg));
            // The fixed seed makes the picture, and so the encoded file, the same on every run.
            juce::Random random (3);
            // The 4 signature bytes plus 81920 random bytes give 81924 bytes, more than 65536.
            for (int i = 0; i < 80 * 1024; ++i)
                picture.writeByte ((char) random.nextInt (256));
            EXPECT_TRUE (art.replaceWithData (picture.getData(), picture.getDataSize()));
            command.addArray ({ "--ti", art.getFullPathName() });
        }

        command.addArray ({ input.getFullPathName(), encoded.getFullPathName() });

        juce::ChildProcess lame;
        EXPECT_TRUE (lame.start (command, 0));
        EXPECT_TRUE (lame.waitForProcessToFinish (60000));
        EXPECT_EQ (lame.getExitCode(), 0u) << command.joinIntoString (" ");

        juce::MemoryBlock file;
        // The prefix goes before lame's own output. In the twoId3v2Tags case lame's output already
        // starts with the picture tag, so the file holds two tags.
        if (c.prefix != nullptr)
            file = c.prefix();

        juce::MemoryBlock body;
        EXPECT_TRUE (encoded.loadFileAsData (body));
        file.append (body.getData(), body.getSize());

        const auto served = www().getChildFile (key + ".mp3");
        EXPECT_TRUE (served.replaceWithData (file.getData(), file.getSize()));
        return served;
    }

    /** Renders one second from t = 1 s as an offline bounce (no read time-outs). */
    juce::AudioBuffer<float> renderSecond()
    {
        constexpr int block = 480;
        // 100 blocks of 480 frames fill the 48000-frame output. Each block is stamped with host
        // time 1 s plus its offset at 48 kHz.
        juce::AudioBuffer<float> out (2, 48000);
        juce::AudioBuffer<float> buffer (2, block);

        for (int done = 0; done < 48000; done += block)
        {
            player->render (buffer, 1.0 + done / 48000.0, true, true);
            for (int channel = 0; channel < 2; ++channel)
                out.copyFrom (channel, done, buffer, channel, 0, block);
        }

        return out;
    }
};

TEST_P (Mp3Files, publishTheirTrueLengthAndPlayTheSineAtItsLevelAndPitch)
{
    const auto key = uniqueName (GetParam().name);
    const auto served = encode (key);

    ASSERT_EQ (loadAndWait (nginx().url ("/files/" + served.getFileName()), key), ready);
    // The 4 s input plus at most 0.1 s of encoder priming and padding.
    EXPECT_GE (publishedDuration(), 4.0);
    EXPECT_LE (publishedDuration(), 4.1);

    const auto rendered = renderSecond();

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto rms = rendered.getRMSLevel (channel, 0, rendered.getNumSamples());
        // A sine of amplitude 0.5 has an RMS of 0.5 / √2 ≈ 0.354.
        EXPECT_NEAR (rms, amplitude / std::sqrt (2.0f), 0.03f) << "channel " << channel;

        int upwardCrossings = 0;
        const auto* samples = rendered.getReadPointer (channel);

        // Over one second, counting negative-to-nonnegative steps gives the frequency in Hz: 440 ±
        // 3 here.
        for (int i = 1; i < rendered.getNumSamples(); ++i)
            upwardCrossings += samples[i - 1] < 0.0f && samples[i] >= 0.0f ? 1 : 0;

        EXPECT_NEAR (upwardCrossings, frequency, 3.0) << "channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P (Encodings, Mp3Files, ::testing::Values (
    Mp3Case { "plainCbr", 44100.0, { "-b", "128" }, nullptr, false },
    Mp3Case { "vbrWithXingHeader", 44100.0, { "-V", "2" }, nullptr, false },
    Mp3Case { "albumArtOver64KiB", 44100.0, { "-b", "128" }, nullptr, true },
    Mp3Case { "twoId3v2Tags", 44100.0, { "-b", "128" }, [] { return id3Tag (3, false); }, true },
    Mp3Case { "id3v24FooterBeforeCbr", 44100.0, { "-b", "128" }, [] { return id3Tag (4, true); }, false },
    Mp3Case { "id3v24FooterBeforeVbr", 44100.0, { "-V", "2" }, [] { return id3Tag (4, true); }, false },
    Mp3Case { "mpeg2At22050", 22050.0, { "-b", "64" }, nullptr, false },
    Mp3Case { "mpeg2At24000", 24000.0, { "-b", "64" }, nullptr, false },
    // At 16 kbit/s a frame has no room for the Info header that tells the encoder's delay.
    Mp3Case { "mpeg25At8000", 8000.0, { "-b", "32" }, nullptr, false }),
    [] (const auto& info) { return std::string (info.param.name); });

} // namespace
