#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** Gives one test its own world: a fresh folder that serves as the system's temporary folder
    and as the user's cache folder (so the plug-in's temporary folder, and the recordings folder
    in it, is the test's alone), an ALSA configuration of its own that offers no
    device (so the device manager's default choice lands on JACK when a server runs), and a JACK
    server name nobody else uses. Everything is restored when it goes away.
*/
class RecorderTestEnvironment
{
public:
    RecorderTestEnvironment();
    ~RecorderTestEnvironment();

    const juce::File& getFolder() const noexcept { return folder; }
    const juce::String& getJackServerName() const noexcept { return jackServerName; }

    /** The folder where the recorder puts its files while this environment is active. */
    juce::File getRecordingsFolder() const;

    /** The files now in the recordings folder. */
    juce::Array<juce::File> findRecordings() const;

    /** Replaces the ALSA configuration of this test with the given text. */
    void setAlsaConfiguration (const juce::String& text);

    /** Lets ALSA read the machine's own configuration. */
    void useSystemAlsaConfiguration();

    /** Points the system's temporary folder and the user's cache folder somewhere else. */
    void setTemporaryFolder (const juce::File& newFolder);

    /** Points JUCE's JACK device type at another server name. */
    void setJackServerName (const juce::String& name);

private:
    struct SavedVariable
    {
        const char* name;
        bool wasSet;
        std::string value;
    };

    juce::File folder;
    juce::String jackServerName;
    std::vector<SavedVariable> saved;
};

/** A server name unique to this process and call. */
juce::String makeUniqueJackServerName();
