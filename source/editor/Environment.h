#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace vexlo
{

/** The one setting of the plug-in, the environment whose web page the editor shows: "dev",
    "alpha", "beta" or "prod", kept per user under the key "env" of a JUCE properties file.
*/

/** The properties-file options of the settings file (application and folder "Vexlo", ".settings"). */
juce::PropertiesFile::Options makeSettingsOptions();

/** The stored environment, or "prod" when the file, the key or a valid name is missing. Never writes. */
juce::String loadEnv();

/** Stores the environment; the file is written only when the stored name changes. */
void saveEnv (const juce::String& env);

/** True exactly for "dev", "alpha", "beta" and "prod", compared case-sensitively. */
bool isValidEnv (const juce::String& name);

/** The four names in the order the page is told them. */
juce::StringArray getAvailableEnvs();

/** The web app's origin for an environment (scheme, host and port, no trailing "/"). */
juce::String baseUrlForEnv (const juce::String& env);

/** True when an HTTP connection to the address opens within 1000 ms. Blocks the caller. */
bool isDevServerReachable (const juce::String& address);

/** The address of the page: the origin, "/?v=", the time in milliseconds and "&vexlo=plugin". */
juce::String makePageAddress (const juce::String& env, juce::int64 nowMilliseconds);

/** The environment of the page loaded last by any editor in this process (message thread only). */
juce::String getCurrentEnv();
void setCurrentEnv (const juce::String& env);

} // namespace vexlo
