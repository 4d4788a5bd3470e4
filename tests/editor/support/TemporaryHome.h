#pragma once

#include <juce_core/juce_core.h>

namespace vexlo::test
{

/** Points HOME (where JUCE puts the settings file), XDG_CACHE_HOME (which holds the plug-in's
    temporary folder with the browser's profile) and TMPDIR at a fresh folder for as long as it
    lives, and removes the folder afterwards.
*/
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();

    const juce::File& getFolder() const noexcept  { return folder; }

    /** The user's cache folder while this home is in place. */
    juce::File cacheFolder() const  { return folder.getChildFile ("cache"); }

    /** Where JUCE keeps the settings file for the options of makeSettingsOptions. */
    juce::File settingsFile() const;

    /** Writes a settings file that holds the environment name, as "vexlo.setEnv" would. */
    void storeEnv (const juce::String& env) const;

private:
    juce::File folder;
    juce::String oldHome, oldTemp, oldCache;
};

} // namespace vexlo::test
