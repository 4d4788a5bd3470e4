/*
 * Keeps the plug-in's one setting, the chosen environment, and turns it into the address of the
 * page. Validation, listing and origin lookup all read the same table of names. loadEnv and
 * saveEnv each open the settings file afresh through makeSettingsOptions. The environment actually
 * shown is held apart, in a process-wide string that loading the page sets.
 */
#include "editor/Environment.h"

namespace vexlo
{

namespace
{
    // The web app's origins, kept here and nowhere else. The development server runs on the
    // developer's own machine; "localhost" reaches it over IPv4 or IPv6, whichever it listens on.
    struct EnvironmentOrigin
    {
        const char* name;
        const char* origin;
    };

    // The table's order is the order that getAvailableEnvs returns.
    constexpr EnvironmentOrigin environmentOrigins[] = {
        { "dev",   "http://localhost:3001" },
        { "alpha", "https://alpha.vexlo.app" },
        { "beta",  "https://beta.vexlo.app" },
        { "prod",  "https://app.vexlo.app" }
    };

    constexpr const char* envKey = "env";
    constexpr const char* fallbackEnv = "prod";

    // A function-local static is built on first use and shared by every editor in the process.
    juce::String& currentEnvText()
    {
        static juce::String env;
        return env;
    }
}

juce::PropertiesFile::Options makeSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Vexlo";
    options.filenameSuffix = ".settings";
    options.folderName = "Vexlo";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::String loadEnv()
{
    const juce::PropertiesFile settings (makeSettingsOptions());
    const auto env = settings.getValue (envKey, fallbackEnv);
    // A stored name outside the table, such as "staging" or "Prod", gives "prod", since the check
    // is case-sensitive.
    return isValidEnv (env) ? env : juce::String (fallbackEnv);
}

void saveEnv (const juce::String& env)
{
    juce::PropertiesFile settings (makeSettingsOptions());
    settings.setValue (envKey, env);

    // At once, and only if the value changed; the object goes before its delayed save could run.
    settings.saveIfNeeded();
}

bool isValidEnv (const juce::String& name)
{
    // Passing false asks for a case-sensitive match.
    return getAvailableEnvs().contains (name, false);
}

juce::StringArray getAvailableEnvs()
{
    juce::StringArray names;

    for (const auto& entry : environmentOrigins)
        names.add (entry.name);

    return names;
}

juce::String baseUrlForEnv (const juce::String& env)
{
    for (const auto& entry : environmentOrigins)
        if (env == entry.name)
            return entry.origin;

    // An unknown name recurses once with "prod", which is in the table, so the recursion ends
    // there.
    return baseUrlForEnv (fallbackEnv);
}

bool isDevServerReachable (const juce::String& address)
{
    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                             .withConnectionTimeoutMs (1000);

    // Only whether a stream could be opened counts; nothing is read from it.
    return juce::URL (address).createInputStream (options) != nullptr;
}

juce::String makePageAddress (const juce::String& env, juce::int64 nowMilliseconds)
{
    return baseUrlForEnv (env) + "/?v=" + juce::String (nowMilliseconds) + "&vexlo=plugin";
}

juce::String getCurrentEnv()                    { return currentEnvText(); }
void setCurrentEnv (const juce::String& env)    { currentEnvText() = env; }

} // namespace vexlo
