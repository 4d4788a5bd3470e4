#include "TrackFixture.h"

#include "processor/AudioCache.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using vexlo::AudioState;

constexpr int downloading = (int) AudioState::downloading;
constexpr int opening = (int) AudioState::opening;
constexpr int ready = (int) AudioState::ready;
constexpr int unavailable = (int) AudioState::sourceUnavailable;
constexpr int unsupported = (int) AudioState::unsupportedFormat;
constexpr int cacheError = (int) AudioState::cacheError;

class LoadStates : public TrackFixture
{
protected:
    /** Calls load and returns every state the player went through until it settled. States that
        would pass in microseconds are held still until the recorder has seen them: the job
        queues behind a job that opens a decoded cache file which is a named pipe, and so waits
        in open() until the test writes to the pipe (state 1); the opened track cannot publish
        its length while the test holds trackLock (state 2). The test calls nothing of the
        player while it holds trackLock, as the player's own threads never take the player's
        locks inside it.
    */
    States recordLoad (const juce::String& url, const juce::String& cacheKey, const std::function<void()>& beforeLoad = {})
    {
        // The pipe lives outside the cache, linked in as the blocking job's cache file, so a test
        // may change the cache folder while that job waits.
        const auto pipe = scratchFolder().getChildFile (uniqueName ("pipe"));
        const auto blockerKey = uniqueName ("blocker");
        EXPECT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
        const auto blockerFile = cacheFolder().getChildFile (blockerKey + vexlo::AudioCache::decodedExtension);
        EXPECT_EQ (link (pipe.getFullPathName().toRawUTF8(), blockerFile.getFullPathName().toRawUTF8()), 0);

        player->load ("http://127.0.0.1:9/unused", blockerKey);
        EXPECT_TRUE (waitFor ([&] { return player->state.load() == opening; }, 5000));

        if (beforeLoad != nullptr)
            beforeLoad();

        StateRecorder recorder (*player);
        player->load (url, cacheKey);
        EXPECT_TRUE (waitFor ([&] { return recorder.latest() == downloading; }, 5000));

        {
            const juce::ScopedLock holdPublishing (shared.trackLock);
            EXPECT_TRUE (letThePipeReaderGo (pipe));
            EXPECT_TRUE (waitFor ([&] { return recorder.latest() == opening || recorder.latest() > ready; }, 20000));
        }

        pipe.deleteFile();
        blockerFile.deleteFile();
        return recorder.waitForOutcome (20000);
    }

    /** Opens the pipe for writing once its reader is there, and closes it: the reader sees an empty file. */
    static bool letThePipeReaderGo (const juce::File& pipe)
    {
        return waitFor ([&]
                        {
                            const auto fd = open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

                            if (fd < 0)
                                return false; // no reader yet

                            close (fd);
                            return true;
                        },
                        5000);
    }

    juce::File stereoTrack()
    {
        return makeTrack ("stereo.mp3", AudioFileType::mp3, 44100.0, 2, 2.0, sineWave (440.0, 44100.0, 0.5f));
    }
};

TEST_F (LoadStates, cacheMissDownloadsOpensAndPublishesTheLength)
{
    stereoTrack();
    const auto key = uniqueName ("miss");

    EXPECT_EQ (recordLoad (nginx().url ("/slow/stereo.mp3"), key), (States { downloading, opening, ready }));
    EXPECT_TRUE (player->isReady());
    EXPECT_TRUE (cacheFile (key).existsAsFile());
    auto files = cacheFilesOf (key);
    files.sort (false);
    EXPECT_EQ (files, juce::StringArray (key + ".bin", key + ".pcm"));
    EXPECT_NEAR (publishedDuration(), 2.0, 0.06);
}

TEST_F (LoadStates, cacheHitNeedsNoServer)
{
    const auto key = uniqueName ("hit");
    stereoTrack().copyFileTo (cacheFile (key));

    // Nothing listens on this port: the track must come from the cache alone.
    juce::String deadUrl;
    {
        MisbehavingServer stopped (www(), scratchFolder().getChildFile (uniqueName ("stopped")));
        deadUrl = stopped.url ("/files/long.mp3");
    }

    EXPECT_EQ (recordLoad (deadUrl, key), (States { downloading, opening, ready }));
}

TEST_F (LoadStates, redirectIsFollowed)
{
    makeLevelTrack ("level.wav", 0.5f);
    EXPECT_EQ (loadAndWait (nginx().url ("/moved/level.wav"), uniqueName ("moved")), ready);
    EXPECT_FLOAT_EQ (renderedLevel(), 0.5f);
}

TEST_F (LoadStates, urlThatNoServerTakesIsUnavailable)
{
    const juce::String longUrl = "http://127.0.0.1:9/" + juce::String::repeatedString ("a", 1024 * 1024);

    for (const auto& url : { juce::String(), juce::String ("ftp://127.0.0.1/track.wav"), juce::String ("file:///etc/passwd"), longUrl })
    {
        const auto key = uniqueName ("refused");
        EXPECT_EQ (recordLoad (url, key), (States { downloading, unavailable })) << url.substring (0, 40);
        EXPECT_TRUE (cacheFilesOf (key).isEmpty());
    }
}

struct FailedTransfer
{
    const char* name;
    const char* path;
    bool misbehavingServer;
};

void PrintTo (const FailedTransfer& c, std::ostream* os) { *os << c.name; }

class FailedTransfers : public LoadStates, public ::testing::WithParamInterface<FailedTransfer> {};

TEST_P (FailedTransfers, endUnavailableAndLeaveNothingInTheCache)
{
    makeTrack ("big.wav", AudioFileType::wav, 48000.0, 2, 5.0, sineWave (440.0, 48000.0, 0.5f));
    const auto url = GetParam().misbehavingServer ? misbehaving().url (GetParam().path) : nginx().url (GetParam().path);
    const auto key = uniqueName ("failed");

    EXPECT_EQ (recordLoad (url, key), (States { downloading, unavailable }));
    EXPECT_FALSE (player->isReady());
    EXPECT_TRUE (cacheFilesOf (key).isEmpty()) << cacheFilesOf (key).joinIntoString (", ");

    // Nothing bad was committed: the next load of the key fetches again.
    EXPECT_EQ (loadAndWait (nginx().url ("/files/big.wav"), key), ready);
}

INSTANTIATE_TEST_SUITE_P (Replies, FailedTransfers, ::testing::Values (
    FailedTransfer { "notFound", "/missing", false },
    FailedTransfer { "serverError", "/broken", false },
    FailedTransfer { "missingFile", "/files/none.wav", false },
    FailedTransfer { "connectionDroppedMidBody", "/drop/big.wav", true }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (LoadStates, fileThatNoFormatReadsIsUnsupported)
{
    www().getChildFile ("notes.txt").replaceWithText (juce::String::repeatedString ("not audio at all\n", 2000));

    // Nothing holds the player in "opening" here (no length is ever published), so on a busy
    // machine that short state can pass between two looks of the recorder.
    const auto states = recordLoad (nginx().url ("/files/notes.txt"), uniqueName ("text"));
    EXPECT_TRUE (states == (States { downloading, opening, unsupported }) || states == (States { downloading, unsupported }))
        << ::testing::PrintToString (states);

    const auto emptyKey = uniqueName ("empty-bin");
    cacheFile (emptyKey).create();
    EXPECT_EQ (loadAndWait ("http://127.0.0.1:9/unused", emptyKey), unsupported);
}

TEST_F (LoadStates, cacheFolderGoneIsACacheError)
{
    makeLevelTrack ("level.wav", 0.5f);
    nginx();

    // Only the constructor makes the folder; a file in its place cannot be replaced by one.
    const auto replaceFolder = [this]
    {
        ASSERT_TRUE (cacheFolder().deleteRecursively());
        ASSERT_TRUE (cacheFolder().replaceWithText ("in the way"));
    };

    EXPECT_EQ (recordLoad (nginx().url ("/files/level.wav"), uniqueName ("nofolder"), replaceFolder), (States { downloading, cacheError }));
    EXPECT_TRUE (cacheFolder().existsAsFile());
    EXPECT_TRUE (cacheFolder().deleteFile());
}

TEST_F (LoadStates, unloadKeepsTheLastStateAndDropsTheReader)
{
    makeLevelTrack ("level.wav", 0.5f);
    const auto url = nginx().url ("/files/level.wav");
    const auto key = uniqueName ("unload");

    ASSERT_EQ (loadAndWait (url, key), ready);
    ASSERT_FLOAT_EQ (renderedLevel(), 0.5f);

    player->unload();
    EXPECT_EQ (player->state.load(), ready);
    EXPECT_FALSE (player->isReady());
    EXPECT_EQ (renderedLevel(), 0.0f);

    // Not skipped after an unload: the same track loads again (from the cache).
    EXPECT_EQ (recordLoad (url, key), (States { downloading, opening, ready }));
}

TEST_F (LoadStates, keyThatIsNoFileNameStaysInsideTheCache)
{
    makeLevelTrack ("level.wav", 0.5f);
    const auto key = "../" + uniqueName ("escape");

    EXPECT_EQ (loadAndWait (nginx().url ("/files/level.wav"), key), ready);
    EXPECT_FALSE (cacheFolder().getSiblingFile (key.fromFirstOccurrenceOf ("/", false, false) + ".bin").exists());
    EXPECT_TRUE (cacheFolder().getChildFile (vexlo::AudioCache::getBaseName ({}, key) + ".bin").existsAsFile());
}

//==============================================================================
struct DeclaredSize
{
    const char* name;
    juce::uint32 riffSize;  // 0: keep the written one
    juce::uint32 dataSize;
};

void PrintTo (const DeclaredSize& c, std::ostream* os) { *os << c.name; }

class WavSizes : public TrackFixture, public ::testing::WithParamInterface<DeclaredSize> {};

TEST_P (WavSizes, publishWhatTheFileHoldsNotWhatItsHeaderClaims)
{
    // 1.5 s of 32-bit float stereo at 48 kHz: 8 bytes a frame.
    const auto key = uniqueName (GetParam().name);
    const auto track = makeTrack (key + ".wav", AudioFileType::wav, 48000.0, 2, 1.5, constantLevels (0.5f, 0.5f));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (track.loadFileAsData (bytes));
    const juce::String tag ("data");
    const auto* start = static_cast<const char*> (bytes.getData());
    const auto dataChunk = (int) (std::search (start, start + 256, tag.toRawUTF8(), tag.toRawUTF8() + 4) - start);
    ASSERT_LT (dataChunk, 256);

    const auto writeSize = [&bytes] (int offset, juce::uint32 size)
    {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = (char) ((size >> (8 * i)) & 0xff);
    };

    if (GetParam().riffSize != 0)
        writeSize (4, GetParam().riffSize);

    writeSize (dataChunk + 4, GetParam().dataSize);
    ASSERT_TRUE (cacheFile (key).replaceWithData (bytes.getData(), bytes.getSize()));

    ASSERT_EQ (loadAndWait ("http://127.0.0.1:9/unused", key), ready);
    EXPECT_DOUBLE_EQ (publishedDuration(), 1.5);

    // The track plays to its last frame and is silent after it.
    letReaderFillBuffer (*player);
    EXPECT_FLOAT_EQ (renderBlock (*player, 1.4, 512).buffer.getSample (0, 256), 0.5f);
    EXPECT_TRUE (renderBlock (*player, 1.5, 512).isSilent());
}

INSTANTIATE_TEST_SUITE_P (Headers, WavSizes, ::testing::Values (
    DeclaredSize { "streamedHeader", 0xffffffff, 0xffffffff },
    DeclaredSize { "dataSizeBeyondTheFile", 0, 48000 * 8 * 10 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct FormatCase
{
    const char* name;
    AudioFileType type;
    double sampleRate;
    int numChannels;
};

void PrintTo (const FormatCase& c, std::ostream* os) { *os << c.name; }

class Formats : public TrackFixture, public ::testing::WithParamInterface<FormatCase> {};

TEST_P (Formats, loadAndPlayAtTheirOwnLength)
{
    const auto& c = GetParam();
    const auto name = juce::String (c.name) + "." + juce::String (c.name).upToFirstOccurrenceOf ("_", false, false);
    makeTrack (name, c.type, c.sampleRate, c.numChannels, 1.5, sineWave (1000.0, c.sampleRate, 0.5f));

    EXPECT_EQ (loadAndWait (nginx().url ("/files/" + name), uniqueName (c.name)), ready);

    // Lossy codecs add priming and padding frames.
    EXPECT_NEAR (publishedDuration(), 1.5, c.type == AudioFileType::mp3 || c.type == AudioFileType::ogg ? 0.06 : 1.0e-9);

    letReaderFillBuffer (*player);
    const auto block = renderBlock (*player, 0.5, 512);
    EXPECT_NEAR (block.buffer.getMagnitude (0, 0, 512), 0.5f, 0.05f);
    EXPECT_NEAR (block.buffer.getMagnitude (1, 0, 512), 0.5f, 0.05f) << "a mono file plays on both channels";
}

INSTANTIATE_TEST_SUITE_P (Files, Formats, ::testing::Values (
    FormatCase { "wav_mono_44100",    AudioFileType::wav,  44100.0, 1 },
    FormatCase { "wav_stereo_48000",  AudioFileType::wav,  48000.0, 2 },
    FormatCase { "aiff_mono_48000",   AudioFileType::aiff, 48000.0, 1 },
    FormatCase { "aiff_stereo_44100", AudioFileType::aiff, 44100.0, 2 },
    FormatCase { "flac_mono_44100",   AudioFileType::flac, 44100.0, 1 },
    FormatCase { "flac_stereo_48000", AudioFileType::flac, 48000.0, 2 },
    FormatCase { "ogg_mono_48000",    AudioFileType::ogg,  48000.0, 1 },
    FormatCase { "ogg_stereo_44100",  AudioFileType::ogg,  44100.0, 2 },
    FormatCase { "mp3_mono_44100",    AudioFileType::mp3,  44100.0, 1 },
    FormatCase { "mp3_stereo_48000",  AudioFileType::mp3,  48000.0, 2 }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
