/*
 * Serves bodies that are not playable audio (random bytes, a copy of a system executable, an HTML
 * page, an Ogg Opus file) and checks four things: the load ends unsupported, the duration set
 * before the load survives, rendering is silent and no cache files remain. A retry after the file
 * is replaced must then load. ContentEncoding serves WAVs gzip-coded, either through nginx with a
 * length or chunked by the misbehaving server. It checks that a whole stream is cached decoded,
 * and that one cut short leaves the source unavailable with an empty cache.
 */
#include "TrackFixture.h"

namespace
{
constexpr int ready = (int) vexlo::AudioState::ready;
constexpr int unsupported = (int) vexlo::AudioState::unsupportedFormat;

// What the page said the track lasts; only a track that really opens may replace it.
constexpr double pageDuration = 321.0;

void writeRandomBytes (const juce::File& file)
{
    // The fixed seed makes the same 1 MiB on every run.
    juce::Random random (0x5eed);
    juce::MemoryBlock bytes (1024 * 1024);

    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = (char) random.nextInt (256);

    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

void writeExecutable (const juce::File& file)
{
    ASSERT_TRUE (juce::File ("/bin/ls").copyFileTo (file));
}

void writeCaptivePortalPage (const juce::File& file)
{
    ASSERT_TRUE (file.replaceWithText (
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Guest Wi-Fi - Sign in</title>\n<style>body { font-family: sans-serif; margin: 4em; }</style>\n"
        "</head>\n<body>\n<h1>Welcome to Guest Wi-Fi</h1>\n"
        "<p>Please accept the terms of use to continue to the internet.</p>\n"
        "<form method=\"post\" action=\"/portal/accept\">\n"
        "<label><input type=\"checkbox\" name=\"terms\" required> I accept the terms of use</label>\n"
        "<button type=\"submit\">Connect</button>\n</form>\n</body>\n</html>\n"));
}

void writeOggOpus (const juce::File& file)
{
    // 96000 frames at 48 kHz is a 2 s stereo sine, encoded by opusenc through writeAudioFile.
    writeAudioFile (file, AudioFileType::opus, 48000.0, 2, 96000, sineWave (440.0, 48000.0, 0.5f));
}

struct NotAudioCase
{
    const char* name;
    void (*write) (const juce::File&);
};

void PrintTo (const NotAudioCase& c, std::ostream* os) { *os << c.name; }

class NotAudio : public TrackFixture, public ::testing::WithParamInterface<NotAudioCase>
{
protected:
    void SetUp() override
    {
        TrackFixture::SetUp();
        // Set under trackLock before each test, so a test can tell whether a failed load overwrote
        // the published duration.
        const juce::ScopedLock sl (shared.trackLock);
        shared.trackDurationSeconds = pageDuration;
    }

    /** Renders the first two seconds and returns the largest magnitude that came out. */
    float loudestRendered()
    {
        float loudest = 0.0f;

        // 188 blocks of 512 frames are 96256 frames, just over 2 s at 48 kHz. getMagnitude spans
        // every channel of each block.
        for (int block = 0; block < 188; ++block)
            loudest = juce::jmax (loudest, renderBlock (*player, block * 512 / 48000.0, 512).buffer.getMagnitude (0, 512));

        return loudest;
    }
};

TEST_P (NotAudio, endsUnsupportedLeavesNothingCachedAndARetryFetchesTheFixedTrack)
{
    const auto key = uniqueName (GetParam().name);
    const auto served = www().getChildFile (key + ".audio");
    GetParam().write (served);
    const auto url = nginx().url ("/files/" + served.getFileName());

    // The served name ends in .audio, so nothing about the file's name hints at its format.
    EXPECT_EQ (loadAndWait (url, key), unsupported);
    EXPECT_FALSE (player->isReady());
    EXPECT_EQ (publishedDuration(), pageDuration);
    EXPECT_EQ (loudestRendered(), 0.0f);
    EXPECT_TRUE (cacheFilesOf (key).isEmpty()) << cacheFilesOf (key).joinIntoString (", ");

    // The server is mended and the page asks for the same track again.
    ASSERT_TRUE (served.deleteFile());
    // The replacement keeps the served name, so the URL and cache key of the failed load are
    // reused unchanged.
    makeLevelTrack (served.getFileName(), 0.5f);

    EXPECT_EQ (loadAndWait (url, key), ready);
    EXPECT_FLOAT_EQ (renderedLevel(), 0.5f);
    // A replacement that really opens must publish its own 1.0 s instead of the page's 321.
    EXPECT_DOUBLE_EQ (publishedDuration(), 1.0);
}

INSTANTIATE_TEST_SUITE_P (Bodies, NotAudio, ::testing::Values (
    NotAudioCase { "randomBytes", writeRandomBytes },
    NotAudioCase { "executable", writeExecutable },
    NotAudioCase { "captivePortalPage", writeCaptivePortalPage },
    NotAudioCase { "oggOpus", writeOggOpus }),
    [] (const auto& info) { return std::string (info.param.name); });

class ContentEncoding : public TrackFixture
{
protected:
    /** Writes a served WAV gzip-coded as NAME.wav.gz (the first `fraction` of the coded bytes
        only), and returns the plain file.
    */
    juce::File writeGzipped (const juce::String& key, double fraction = 1.0)
    {
        const auto plain = scratchFolder().getChildFile (key + ".wav");
        // Random samples, which gzip barely shrinks: a cut at 60 % of the coded bytes falls
        // inside the sample data.
        juce::Random random (5);
        // The random lambda holds the generator by reference, which works because writeAudioFile
        // finishes before the function returns.
        writeAudioFile (plain, AudioFileType::wav, 48000.0, 2, 48000,
                        fraction < 1.0 ? SampleFunction ([&random] (int, juce::int64) { return random.nextFloat() - 0.5f; })
                                       : constantLevels (0.5f, 0.5f));

        juce::MemoryOutputStream coded;
        {
            juce::GZIPCompressorOutputStream gzip (coded, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
            juce::FileInputStream in (plain);
            // A count of -1 reads the input to its end; the count written must equal the plain
            // file's size.
            EXPECT_EQ (gzip.writeFromInputStream (in, -1), plain.getSize());
        }

        // Whole bytes are kept, rounded down: a fraction of 0.6 of 1000 coded bytes keeps 600.
        const auto kept = (size_t) ((double) coded.getDataSize() * fraction);
        EXPECT_TRUE (www().getChildFile (key + ".wav.gz").replaceWithData (coded.getData(), kept));
        // The plain file stays in the scratch folder and is never served; callers compare the
        // cache file with it.
        return plain;
    }
};

TEST_F (ContentEncoding, aGzipEncodedWavIsDecodedCachedPlainAndPlays)
{
    const auto key = uniqueName ("gzipped");
    const auto plain = writeGzipped (key);

    // The URL names .wav while only the .wav.gz file was written.
    EXPECT_EQ (loadAndWait (nginx().url ("/gzipped/" + key + ".wav"), key), ready);
    EXPECT_FLOAT_EQ (renderedLevel(), 0.5f);
    EXPECT_DOUBLE_EQ (publishedDuration(), 1.0);
    // The cache must hold the decoded WAV bytes, not the gzip stream.
    EXPECT_TRUE (cacheFile (key).hasIdenticalContentTo (plain));

    // The same, coded on the fly into a chunked body.
    const auto chunkedKey = uniqueName ("gzipChunked");
    const auto chunkedPlain = writeGzipped (chunkedKey);

    EXPECT_EQ (loadAndWait (misbehaving().url ("/gzipchunked/" + chunkedKey + ".wav"), chunkedKey), ready);
    EXPECT_FLOAT_EQ (renderedLevel(), 0.5f);
    EXPECT_TRUE (cacheFile (chunkedKey).hasIdenticalContentTo (chunkedPlain));
}

TEST_F (ContentEncoding, aGzipBodyCutInsideACompleteMessageIsAFailedDownload)
{
    // The HTTP message is whole (its Content-Length, or the chunked terminator, is reached),
    // but the gzip stream inside it stops at 60 %: no stream end, no trailer.
    const auto lengthKey = uniqueName ("gzipCutLength");
    writeGzipped (lengthKey, 0.6);

    EXPECT_EQ (loadAndWait (nginx().url ("/gzipped/" + lengthKey + ".wav"), lengthKey), (int) vexlo::AudioState::sourceUnavailable);
    EXPECT_FALSE (player->isReady());
    EXPECT_TRUE (cacheFilesOf (lengthKey).isEmpty()) << cacheFilesOf (lengthKey).joinIntoString (", ");

    const auto chunkedKey = uniqueName ("gzipCutChunked");
    writeGzipped (chunkedKey, 0.6);

    EXPECT_EQ (loadAndWait (misbehaving().url ("/gzipchunked/" + chunkedKey + ".wav"), chunkedKey), (int) vexlo::AudioState::sourceUnavailable);
    EXPECT_FALSE (player->isReady());
    EXPECT_TRUE (cacheFilesOf (chunkedKey).isEmpty()) << cacheFilesOf (chunkedKey).joinIntoString (", ");
}
} // namespace
