/*
 * Isolates one test by saving four environment variables, making a uniquely named folder, pointing
 * the temporary and cache variables at it, writing an empty ALSA configuration there and picking a
 * fresh JACK server name. The setters may change those variables later; the destructor sets each
 * saved variable back as it was, set or unset, then deletes the folder.
 */
#include "RecorderTestEnvironment.h"

#include "platform/TemporaryFolder.h"

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace
{
// Every variable a setter touches must be listed here, or the destructor would not restore it.
constexpr const char* managedVariables[] { "TMPDIR", "XDG_CACHE_HOME", "ALSA_CONFIG_PATH", "JACK_DEFAULT_SERVER" };
}

juce::String makeUniqueJackServerName()
{
    static std::atomic<int> counter { 0 };
    // The process id separates test processes, the atomic counter separates calls within one
    // process, and a random hex part follows: process 4321's second call starts with
    // "vxrec4321_2_".
    return "vxrec" + juce::String ((int) getpid()) + "_" + juce::String (++counter) + "_"
         + juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
}

RecorderTestEnvironment::RecorderTestEnvironment()
{
    for (const auto* name : managedVariables)
    {
        const auto* value = std::getenv (name);
        // Copied now, since later setenv calls may invalidate the pointer getenv returned.
        saved.push_back ({ name, value != nullptr, value != nullptr ? value : "" });
    }

    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getChildFile ("vexlo-recorder-test-" + juce::Uuid().toDashedString());
    folder.createDirectory();

    setTemporaryFolder (folder);
    setAlsaConfiguration ({});
    setJackServerName (makeUniqueJackServerName());
}

RecorderTestEnvironment::~RecorderTestEnvironment()
{
    for (const auto& variable : saved)
    {
        if (variable.wasSet)
            setenv (variable.name, variable.value.c_str(), 1);
        else
            unsetenv (variable.name);
    }

    folder.deleteRecursively();
}

juce::File RecorderTestEnvironment::getRecordingsFolder() const
{
    return vexlo::getTemporaryFolder().getChildFile ("recordings");
}

juce::Array<juce::File> RecorderTestEnvironment::findRecordings() const
{
    return getRecordingsFolder().findChildFiles (juce::File::findFiles, false);
}

void RecorderTestEnvironment::setAlsaConfiguration (const juce::String& text)
{
    const auto file = folder.getChildFile ("alsa.conf");
    file.replaceWithText (text);
    setenv ("ALSA_CONFIG_PATH", file.getFullPathName().toRawUTF8(), 1);
}

void RecorderTestEnvironment::useSystemAlsaConfiguration()
{
    unsetenv ("ALSA_CONFIG_PATH");
}

void RecorderTestEnvironment::setTemporaryFolder (const juce::File& newFolder)
{
    setenv ("TMPDIR", newFolder.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CACHE_HOME", newFolder.getFullPathName().toRawUTF8(), 1);
}

void RecorderTestEnvironment::setJackServerName (const juce::String& name)
{
    jackServerName = name;
    setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
}
