/*
 * Checks the simulator's bounce through the real ProToolsAdapter. Each test gets a fresh
 * simulator, an adapter connected to its port and a bounces folder inside the simulator's folder.
 * bounceRequest builds the JSON that exportMix sends, bounceRule scripts how the simulator
 * answers, and open reads the written file with JUCE's basic formats. The tests then compare the
 * file's format, length, name and count with what the request asked for.
 */
#include "common/PtslSimulator.h"

#include "daw/ProToolsAdapter.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <thread>

namespace vexlo::test
{
namespace
{

// The worker's export task relies on the simulated bounce writing real, readable files the way
// Pro Tools names them, overwriting a named file, growing one after the reply and writing none for
// MP3, so these check exactly that, with JUCE's own readers. Nothing else of the simulator is
// tested here: its other behaviour is the test tool's, not the product's.
class SimulatorBounce : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp skips the test body, so no test runs without a simulator and a
        // connection.
        ASSERT_TRUE (simulator.isRunning());
        ASSERT_TRUE (adapter.connect());
        // Created up front so the directory named in the request exists before any bounce.
        folder.createDirectory();
    }

    std::string bounceRequest (const juce::String& fileName, const juce::String& fileType, const juce::String& bitDepth,
                               const juce::String& sampleRate, double start = 0.0, double end = -1.0)
    {
        juce::DynamicObject::Ptr location (new juce::DynamicObject());
        location->setProperty ("file_destination", "EM_FD_Directory");
        location->setProperty ("directory", folder.getFullPathName());

        juce::DynamicObject::Ptr audio (new juce::DynamicObject());
        audio->setProperty ("bit_depth", bitDepth);

        // An empty rate leaves the key out; the first case then expects 48000 Hz.
        if (sampleRate.isNotEmpty())
            audio->setProperty ("sample_rate", sampleRate);

        juce::DynamicObject::Ptr request (new juce::DynamicObject());
        request->setProperty ("file_name", fileName);
        request->setProperty ("file_type", fileType);
        request->setProperty ("location_info", location.get());
        request->setProperty ("audio_info", audio.get());

        // The times are added only when end > start, so the default end of -1 sends neither.
        if (end > start)
        {
            for (auto [key, seconds] : { std::pair { "start_time", start }, std::pair { "end_time", end } })
            {
                juce::DynamicObject::Ptr time (new juce::DynamicObject());
                // Six decimals, so 1.5 is sent as "1.500000".
                time->setProperty ("location", juce::String (seconds, 6));
                time->setProperty ("time_type", "TLType_Seconds");
                request->setProperty (key, time.get());
            }
        }

        return juce::JSON::toString (juce::var (request.get())).toStdString();
    }

    void script (const juce::var& rule)
    {
        // Replaces every rule with this single one.
        simulator.setRules (juce::Array<juce::var> { rule });
    }

    static juce::var bounceRule (const char* mode, const char* outputName = "")
    {
        juce::DynamicObject::Ptr rule (new juce::DynamicObject());
        // Matches command 28, the same number the MP3 test finds in the last logged request.
        rule->setProperty ("command", 28);
        rule->setProperty ("bounce", mode);
        rule->setProperty ("output_name", outputName);
        return juce::var (rule.get());
    }

    std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
    {
        formats.registerBasicFormats();
        // createReaderFor gives null for a file no registered format can read, which the tests
        // assert against; the unique_ptr takes ownership.
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
    }

    PtslSimulator simulator;
    // Members are initialised in declaration order, so the simulator is running and its port is
    // known before the adapter is built.
    ProToolsAdapter adapter { "127.0.0.1", simulator.getPort() };
    juce::File folder { simulator.getFolder().getChildFile ("bounces") };
    juce::AudioFormatManager formats;
};

TEST_F (SimulatorBounce, WritesReadableFilesUnderProToolsNames)
{
    struct Case { const char* fileType; const char* bitDepth; const char* rate; const char* name; int bits; double sampleRate; };

    for (const auto& c : { Case { "EMFType_WAV", "Bit24", "", "Mix_01.wav", 24, 48000.0 },
                           Case { "EMFType_WAV", "Bit16", "SR_44100", "Mix_01.wav", 16, 44100.0 },
                           Case { "EMFType_WAV", "Bit32Float", "SR_96000", "Mix_01.wav", 32, 96000.0 },
                           Case { "EMFType_AIFF", "Bit24", "SR_48000", "Mix_01.aif", 24, 48000.0 } })
    {
        // Each case starts from an empty folder, so the file checked is this case's own.
        folder.deleteRecursively();
        // The range 1.5–3.25 s gives 1.75 s, the same length passed as the second argument.
        const auto result = adapter.exportMix (bounceRequest ("mix", c.fileType, c.bitDepth, c.rate, 1.5, 3.25), 1.75);
        ASSERT_TRUE (result.ok) << result.error;

        // Expected under the name Pro Tools gives, not the "mix" that was requested.
        const auto file = folder.getChildFile (c.name);
        ASSERT_TRUE (file.existsAsFile()) << c.name;

        const auto reader = open (file);
        ASSERT_NE (reader, nullptr) << c.fileType << " " << c.bitDepth;
        EXPECT_EQ (static_cast<int> (reader->bitsPerSample), c.bits) << c.bitDepth;
        EXPECT_EQ (reader->sampleRate, c.sampleRate) << c.rate;
        EXPECT_EQ (reader->numChannels, 2u);
        // For example, 1.75 × 44100 = 77175 frames; 1.75 × 48000 = 84000.
        EXPECT_EQ (reader->lengthInSamples, static_cast<juce::int64> (1.75 * c.sampleRate)) << c.name;
    }
}

TEST_F (SimulatorBounce, WritesNothingWhenToldOrForMp3)
{
    // No rule is set yet, so the default bounce runs for MP3 and must still write nothing.
    EXPECT_TRUE (adapter.exportMix (bounceRequest ("mix", "EMFType_MP3", "Bit24", ""), 0.0).ok);

    script (bounceRule ("none"));
    EXPECT_TRUE (adapter.exportMix (bounceRequest ("mix", "EMFType_WAV", "Bit24", ""), 0.0).ok);

    // Zero entries proves that neither call left a file or a directory.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (static_cast<int> (simulator.lastRequest()["command"]), 28);
}

TEST_F (SimulatorBounce, OverwritesANamedFile)
{
    const auto existing = folder.getChildFile ("mix.wav");
    // Three octets of text; a size above 1000 afterwards shows the file was replaced by real
    // audio.
    existing.replaceWithText ("old");

    script (bounceRule ("write", "mix.wav"));
    ASSERT_TRUE (adapter.exportMix (bounceRequest ("mix", "EMFType_WAV", "Bit16", ""), 0.0).ok);

    EXPECT_GT (existing.getSize(), 1000);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST_F (SimulatorBounce, GrowsAFileAfterTheReply)
{
    script (bounceRule ("grow"));
    ASSERT_TRUE (adapter.exportMix (bounceRequest ("mix", "EMFType_WAV", "Bit16", ""), 0.0).ok);

    const auto file = folder.getChildFile ("Mix_01.wav");
    const auto sizeAtReply = file.getSize();
    // 44 + 384000 = 384044 octets: 2 s × 48000 frames × 2 channels × 2 bytes, plus the header.
    const juce::int64 finalSize = 44 + 2 * 48000 * 2 * 2;   // two seconds of 16-bit stereo at 48 kHz

    EXPECT_GT (sizeAtReply, 0);
    EXPECT_LT (sizeAtReply, finalSize);

    // No timeout: the loop waits as long as the file keeps growing toward its final size.
    while (file.getSize() < finalSize)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    EXPECT_EQ (file.getSize(), finalSize);
    ASSERT_NE (open (file), nullptr);
}

} // namespace
} // namespace vexlo::test
