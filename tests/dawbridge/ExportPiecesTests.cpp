// The pure parts of the export: tokens, the bounce request and the search for the written file.

#include "JucePrinters.h"

#include "daw/tasks/BounceDiscovery.h"
#include "daw/tasks/BounceRequest.h"
#include "daw/tasks/BouncedAudio.h"
#include "daw/tasks/ExportTokens.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>

namespace vexlo::test
{

namespace
{
    /** Runs a test under a user's locale, as a host that calls setlocale (LC_ALL, "") does: file
        types and extensions must come out the same under every one. Turkish has no I/i pair.
    */
    class UnderLocale : public ::testing::TestWithParam<const char*>
    {
    protected:
        // The string setlocale returns may be overwritten by the next call, so it is copied.
        void SetUp() override
        {
            previous = std::setlocale (LC_ALL, nullptr);
            // An ASSERT in SetUp skips the test body when the locale is missing.
            ASSERT_NE (std::setlocale (LC_ALL, GetParam()), nullptr) << GetParam() << " is not installed (scripts/install-deps makes it)";

            // Confirms the locale really changes casing. Otherwise the Turkish run would test
            // nothing beyond "C".
            if (std::string (GetParam()) == "tr_TR.UTF-8")
                ASSERT_EQ (std::towupper (L'i'), 0x130) << "the Turkish locale must pair i with the dotted capital";
        }

        void TearDown() override
        {
            // Restored so later tests run under the locale that was in force before.
            std::setlocale (LC_ALL, previous.c_str());
        }

    private:
        std::string previous;
    };

    // Test parameter names may not contain a dot. So "tr_TR.UTF-8" becomes "tr_TR", and "C" stays
    // as it is.
    std::string localeName (const ::testing::TestParamInfo<const char*>& info)
    {
        std::string name (info.param);
        return name.substr (0, name.find ('.'));
    }
}

INSTANTIATE_TEST_SUITE_P (Locales, UnderLocale, ::testing::Values ("C", "tr_TR.UTF-8", "de_DE.UTF-8"), localeName);

TEST_P (UnderLocale, ExportTokensMapFileTypesDepthsAndRates)
{
    // Each spelling of wav, aif, aiff and mp3 must map the same way. "aiff" gets the extension
    // "aif". An unknown type like "flac", or an empty one, falls back to WAV.
    const struct { const char* fileType; const char* token; const char* extension; } types[] = {
        { "wav", "EMFType_WAV", "wav" },    { "WAV", "EMFType_WAV", "wav" },
        { "aiff", "EMFType_AIFF", "aif" },  { "AIF", "EMFType_AIFF", "aif" },
        { "AIFF", "EMFType_AIFF", "aif" },  { "aif", "EMFType_AIFF", "aif" },
        { "mp3", "EMFType_MP3", "mp3" },    { "Mp3", "EMFType_MP3", "mp3" },
        { "MP3", "EMFType_MP3", "mp3" },
        { "flac", "EMFType_WAV", "wav" },   { "", "EMFType_WAV", "wav" },
    };

    for (const auto& t : types)
    {
        EXPECT_EQ (fileTypeToken (t.fileType), t.token) << t.fileType;
        EXPECT_EQ (extensionForFileType (t.fileType), t.extension) << t.fileType;
    }

    // Only 16, 24 and 32 are named, and any other depth, including 0 and -1, gives Bit24.
    const struct { int bits; const char* token; } depths[] = { { 16, "Bit16" }, { 24, "Bit24" }, { 32, "Bit32Float" },
                                                               { 20, "Bit24" }, { -1, "Bit24" }, { 0, "Bit24" } };

    for (const auto& d : depths)
        EXPECT_EQ (bitDepthToken (d.bits), d.token) << d.bits;

    // Only the six listed rates get a token, and 44101 shows the match must be exact.
    const struct { int rate; const char* token; } rates[] = { { 44100, "SR_44100" }, { 48000, "SR_48000" }, { 88200, "SR_88200" },
                                                              { 96000, "SR_96000" }, { 176400, "SR_176400" }, { 192000, "SR_192000" },
                                                              { 0, "" }, { 22050, "" }, { 44101, "" } };

    for (const auto& r : rates)
        EXPECT_EQ (sampleRateToken (r.rate), r.token) << r.rate;
}

namespace
{
    // Returns the property names in insertion order, which is what the key-order checks compare.
    juce::StringArray keysOf (const juce::var& object)
    {
        juce::StringArray keys;

        for (const auto& property : object.getDynamicObject()->getProperties())
            keys.add (property.name.toString());

        return keys;
    }
}

TEST (BounceRequest, KeysFollowTheRequestInOrder)
{
    // The space checks that the directory is passed through verbatim.
    const juce::File folder ("/tmp/vexlo bounce");

    ExportRequest wav;
    wav.fileType = "wav";
    wav.bitDepth = 32;
    wav.sampleRate = 44100;
    wav.startSeconds = 1.5;
    wav.endSeconds = 3.25;
    wav.fileName = "mix";
    wav.offline = false;

    const auto body = makeBounceRequest (wav, folder);
    EXPECT_EQ (keysOf (body), juce::StringArray ({ "file_name", "file_type", "location_info", "audio_info", "video_info",
                                                   "offline_bounce", "start_time", "end_time" }));
    EXPECT_EQ (body["file_name"].toString(), "mix");
    EXPECT_EQ (body["file_type"].toString(), "EMFType_WAV");
    EXPECT_EQ (juce::JSON::toString (body["location_info"], true),
               "{\"file_destination\": \"EM_FD_Directory\", \"directory\": \"/tmp/vexlo bounce\", \"import_after_bounce\": \"TB_False\"}");
    EXPECT_EQ (juce::JSON::toString (body["audio_info"], true),
               "{\"export_format\": \"EF_Interleaved\", \"bit_depth\": \"Bit32Float\", \"sample_rate\": \"SR_44100\", "
               "\"pad_to_frame_boundary\": \"TB_False\", \"delivery_format\": \"EM_DF_FilePerMixSource\"}");
    EXPECT_EQ (juce::JSON::toString (body["video_info"], true), "{\"include_video\": \"TB_False\"}");
    EXPECT_EQ (body["offline_bounce"].toString(), "TB_False");
    // Times are written as strings with six decimals.
    EXPECT_EQ (juce::JSON::toString (body["start_time"], true), "{\"location\": \"1.500000\", \"time_type\": \"TLType_Seconds\"}");
    EXPECT_EQ (juce::JSON::toString (body["end_time"], true), "{\"location\": \"3.250000\", \"time_type\": \"TLType_Seconds\"}");

    // MP3 has no bit depth; an unoffered rate and an empty or default range are left out.
    const struct { const char* fileType; int rate; double start, end; juce::StringArray audioKeys; bool range; } cases[] = {
        { "MP3", 48000, 0.0, 10.0, { "export_format", "sample_rate", "pad_to_frame_boundary", "delivery_format" }, true },
        { "wav", 22050, 5.0, 5.0,  { "export_format", "bit_depth", "pad_to_frame_boundary", "delivery_format" }, false },
        { "wav", 0,     0.0, -1.0, { "export_format", "bit_depth", "pad_to_frame_boundary", "delivery_format" }, false },
        { "aif", 0,     4.0, 2.0,  { "export_format", "bit_depth", "pad_to_frame_boundary", "delivery_format" }, false },
    };

    for (const auto& c : cases)
    {
        // Fields left unset take ExportRequest's defaults. Every case expects TB_True, so offline
        // is on unless cleared, as it is for the wav request above.
        ExportRequest request;
        request.fileType = c.fileType;
        request.sampleRate = c.rate;
        request.startSeconds = c.start;
        request.endSeconds = c.end;

        const auto tree = makeBounceRequest (request, folder);
        // 22050 and 0 are not offered rates, so sample_rate is dropped. The MP3 case drops
        // bit_depth instead.
        EXPECT_EQ (keysOf (tree["audio_info"]), c.audioKeys) << c.fileType << " " << c.rate;
        // The ranges 5..5 (empty), 0..-1 and 4..2 all leave out both times, and only 0..10 keeps
        // them.
        EXPECT_EQ (tree.hasProperty ("start_time"), c.range) << c.start << ".." << c.end;
        EXPECT_EQ (tree.hasProperty ("end_time"), c.range);
        EXPECT_EQ (tree["offline_bounce"].toString(), "TB_True");
    }
}

namespace
{
    // Each Folder is a fresh temporary directory, deleted with its contents when it goes out of
    // scope.
    struct Folder
    {
        juce::TemporaryFile name;
        juce::File dir = name.getFile();

        Folder()    { dir.createDirectory(); }
        ~Folder()   { dir.deleteRecursively(); }

        juce::File add (const juce::String& fileName, juce::int64 ageMs = 0)
        {
            const auto file = dir.getChildFile (fileName);
            file.replaceWithText ("audio");
            // ageMs backdates the modification time, so a file can look as if it was written long
            // before the bounce.
            file.setLastModificationTime (juce::Time (juce::Time::currentTimeMillis() - ageMs));
            return file;
        }
    };
}

TEST_P (UnderLocale, BounceDiscoveryThreePassesInOrder)
{
    // Two minutes is past the one-minute freshness window tested at the end, so files made
    // "before" never count as rewritten.
    const auto twoMinutes = 120000;

    const struct
    {
        const char* label;
        juce::StringArray before;         // present when the snapshot is taken, two minutes old
        juce::StringArray written;        // written by the bounce
        juce::String fileName, extension;
        juce::String expected;            // empty: nothing found
    }
    cases[] = {
        { "pass 1: new, extension, name prefix ignoring case", {}, { "notes.txt", "Mix_01.wav" }, "mix", "wav", "Mix_01.wav" },
        { "pass 1 wins over an earlier pass-2 file", {}, { "Other.wav", "Mix_01.wav" }, "mix", "wav", "Mix_01.wav" },
        { "pass 2: new with the extension only", {}, { "Bounce_01.wav" }, "mix", "wav", "Bounce_01.wav" },
        { "extension text contains the expected one", {}, { "Mix_01.AIFF" }, "mix", "aif", "Mix_01.AIFF" },
        { "extension and name in capitals", {}, { "MIX_01.AIF" }, "mix", "aif", "MIX_01.AIF" },
        { "wrong extension is never taken", {}, { "Mix_01.mp3" }, "mix", "wav", "" },
        { "an old file that was not rewritten", { "mix.wav" }, {}, "mix", "wav", "" },
        { "empty name matches every new file", {}, { "anything.wav" }, "", "wav", "anything.wav" },
    };

    for (const auto& c : cases)
    {
        // A new folder per case keeps one case's files out of the next.
        Folder folder;

        for (const auto& name : c.before)
            folder.add (name, twoMinutes);

        // The snapshot is taken between the old and the written files, just as a listing taken
        // before a bounce would be.
        const auto snapshot = listFolderFiles (folder.dir);

        for (const auto& name : c.written)
            folder.add (name);

        const auto found = findBouncedFile (folder.dir, snapshot, c.extension, c.fileName);
        // When nothing is found, the empty expected name matches the default File's empty file
        // name.
        EXPECT_EQ (found.getFileName(), c.expected) << c.label;
    }
}

TEST_P (UnderLocale, ABouncedAiffInCapitalsIsMeasured)
{
    Folder folder;
    const auto file = folder.dir.getChildFile ("MIX_01.AIF");

    {
        juce::AiffAudioFormat aiff;
        std::unique_ptr<juce::AudioFormatWriter> writer (aiff.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);

        // 24000 frames at 48000 Hz make the expected 0.5 seconds.
        juce::AudioBuffer<float> silence (1, 24000);
        silence.clear();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples()));
    }

    EXPECT_NEAR (audioDurationSeconds (file), 0.5, 1.0e-9);
}

TEST (BounceDiscovery, AnOverwrittenFileIsFoundByItsFreshModificationTime)
{
    Folder folder;
    const auto existing = folder.add ("mix.wav", 120000);
    folder.add ("mix_old.wav", 120000);
    const auto snapshot = listFolderFiles (folder.dir);
    // The snapshot holds full path names.
    EXPECT_TRUE (snapshot.contains (existing.getFullPathName()));

    // Rewritten by the bounce: not new, but modified within the last minute.
    existing.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (59));
    // The old mix_old.wav is never taken, only the freshly touched mix.wav.
    EXPECT_EQ (findBouncedFile (folder.dir, snapshot, "wav", "mix"), existing);

    // A clock skewed into the future still counts as fresh.
    existing.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1));
    EXPECT_EQ (findBouncedFile (folder.dir, snapshot, "wav", "mix"), existing);

    existing.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (61));
    // At 61 seconds old and already in the snapshot, no pass matches, so a default File comes
    // back.
    EXPECT_EQ (findBouncedFile (folder.dir, snapshot, "wav", "mix"), juce::File());
}

} // namespace vexlo::test
