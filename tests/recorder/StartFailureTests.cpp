#include "JackRecorderTest.h"
#include "JackServer.h"
#include "JackTestClient.h"
#include "RecorderProbe.h"
#include "RecorderTestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
struct NoDeviceCase
{
    const char* name;
    const char* alsaConfiguration; // nullptr: the machine's own
    std::vector<juce::String> acceptedErrors; // exact texts, or prefixes ending in ": " / "(type: "
};

void PrintTo (const NoDeviceCase& c, std::ostream* os) { *os << c.name; }

bool matchesAccepted (const juce::String& error, const std::vector<juce::String>& accepted)
{
    for (const auto& text : accepted)
        if (error == text || ((text.endsWith (": ") || text.endsWith ("(type: ")) && error.startsWith (text)))
            return true;

    return false;
}

class RecorderWithoutDevice : public ::testing::TestWithParam<NoDeviceCase> {};

// No JACK server runs under this test's server name. With the machine's own ALSA configuration
// only a machine without sound hardware fails; one that has an input is skipped.
TEST_P (RecorderWithoutDevice, startFailsWithoutLeavingManagerOrFile)
{
    const auto& c = GetParam();
    RecorderTestEnvironment environment;

    if (c.alsaConfiguration == nullptr)
        environment.useSystemAlsaConfiguration();
    else
        environment.setAlsaConfiguration (c.alsaConfiguration);

    RecorderProbe recorder;
    const auto error = recorder.start();

    if (error.isEmpty() && c.alsaConfiguration == nullptr)
    {
        recorder.cancel();
        GTEST_SKIP() << "this machine has an audio input of its own";
    }

    EXPECT_TRUE (matchesAccepted (error, c.acceptedErrors)) << error;
    EXPECT_EQ (recorder.deviceManager, nullptr);
    EXPECT_TRUE (environment.findRecordings().isEmpty());
    EXPECT_TRUE (recorder.debugStartInfo.isEmpty());
    EXPECT_EQ (recorder.stop().error, "not recording");
}

INSTANTIATE_TEST_SUITE_P (Cases, RecorderWithoutDevice, ::testing::Values (
    NoDeviceCase { "machineAlsaConfiguration", nullptr, { "initialise failed: ", "no device after initialise (type: " } },
    // No type offers a device, so the device manager has no current type to name.
    NoDeviceCase { "alsaOffersNothing", "", { "no device after initialise (type: )" } },
    // Listed by name but unusable: the device manager picks it and fails to open it.
    NoDeviceCase { "alsaOffersUnusableDevice",
                   "pcm.vexlounusable {\n"
                   "    type hw\n"
                   "    card 29\n"
                   "    hint { show on description \"Unusable input\" }\n"
                   "}\n",
                   { "initialise failed: " } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
} // namespace

// The only device JACK offers for input is a client with nothing but a MIDI output: JUCE opens
// it, but no audio input can be connected, so the device delivers no input channel.
TEST (RecorderStartFailure, deviceWithoutConnectableInputIsNotStreaming)
{
    RecorderTestEnvironment environment;
    const auto logFile = environment.getFolder().getChildFile ("jackd.log");
    JackServer server (environment.getJackServerName(), 0, logFile);
    ASSERT_TRUE (server.isReady()) << logFile.loadFileAsString();

    JackTestClient midiOnly (environment.getJackServerName(), "vexlo-midi-only");
    ASSERT_TRUE (midiOnly.isOpen()) << "JACK status 0x" << std::hex << midiOnly.getOpenStatus();
    midiOnly.addMidiOutput();
    ASSERT_TRUE (midiOnly.activate());

    RecorderProbe recorder;
    const auto error = recorder.start();

    EXPECT_EQ (recorder.debugStartInfo, "device=vexlo-midi-only type=JACK SR=44100 bufSize=512 activeInputCh=0 isOpen=yes isPlaying=yes");
    EXPECT_EQ (error, "device not streaming: " + recorder.debugStartInfo);
    EXPECT_EQ (recorder.deviceManager, nullptr);
    EXPECT_EQ (portsOutside (midiOnly, { "system", "vexlo-midi-only" }), juce::StringArray()) << "the device is still open";
    EXPECT_TRUE (environment.findRecordings().isEmpty());
    EXPECT_EQ (recorder.stop().error, "not recording");
}

TEST_F (JackRecorderTest, unusableRecordingsFolderFailsAfterClosingTheDevice)
{
    // A file where the recordings folder should be: no recording file can exist below it.
    const auto notAFolder = environment.getRecordingsFolder();
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));

    RecorderProbe recorder;
    const auto error = recorder.start();

    const juce::String prefix = "cannot open temp file: " + notAFolder.getFullPathName() + "/";
    ASSERT_TRUE (error.startsWith (prefix)) << error;
    const auto fileName = error.substring (prefix.length());
    EXPECT_TRUE (fileName.endsWith (".wav")) << fileName;
    EXPECT_FALSE (juce::Uuid (fileName.dropLastCharacters (4)).isNull()) << fileName;

    EXPECT_EQ (recorder.deviceManager, nullptr);
    EXPECT_EQ (portsOutside(), juce::StringArray()) << "the device is still open";
    EXPECT_TRUE (recorder.debugStartInfo.startsWith ("device=system type=JACK")) << recorder.debugStartInfo;
    EXPECT_EQ (recorder.stop().error, "not recording");
}
