/*
 * Redirects HOME, TMPDIR and XDG_CACHE_HOME to a fresh folder while the object lives and restores
 * the previous values afterwards. Settings written through makeSettingsOptions therefore land in
 * that folder.
 */
#include "editor/support/TemporaryHome.h"

#include "editor/Environment.h"
#include "editor/support/TestProcess.h"

#include <cstdlib>

namespace vexlo::test
{

TemporaryHome::TemporaryHome()
    : folder (uniqueTemporaryFolder ("vexlo-editor-home")),
      oldHome (juce::SystemStats::getEnvironmentVariable ("HOME", {})),
      oldTemp (juce::SystemStats::getEnvironmentVariable ("TMPDIR", {})),
      oldCache (juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {}))
{
    // The tmp folder exists before TMPDIR names it; the old values were captured in the
    // initialisers, before these setenv calls.
    folder.getChildFile ("tmp").createDirectory();
    setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    setenv ("TMPDIR", folder.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CACHE_HOME", cacheFolder().getFullPathName().toRawUTF8(), 1);
}

TemporaryHome::~TemporaryHome()
{
    setenv ("HOME", oldHome.toRawUTF8(), 1);

    // An empty saved value is treated as unset, so a variable that was set but empty ends up unset
    // on the way out.
    if (oldTemp.isEmpty())
        unsetenv ("TMPDIR");
    else
        setenv ("TMPDIR", oldTemp.toRawUTF8(), 1);

    if (oldCache.isEmpty())
        unsetenv ("XDG_CACHE_HOME");
    else
        setenv ("XDG_CACHE_HOME", oldCache.toRawUTF8(), 1);

    folder.deleteRecursively();
}

juce::File TemporaryHome::settingsFile() const
{
    return makeSettingsOptions().getDefaultFile();
}

void TemporaryHome::storeEnv (const juce::String& env) const
{
    juce::PropertiesFile settings (makeSettingsOptions());
    settings.setValue ("env", env);
    settings.save();
}

} // namespace vexlo::test
