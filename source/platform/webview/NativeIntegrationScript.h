#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** The script that runs at the start of every top-level page, before the page's own scripts.
    It defines window.__JUCE__ as JUCE 8's native integration does: `postMessage` to the native
    side, `initialisationData` with the registered function names under "__juce__functions"
    (and the other keys JUCE's page library reads, empty), and a `backend` with
    `addEventListener`, `removeEventListener`, `emitEvent` and `emitByBackend`. Every message
    it posts starts with the token, which stays inside the script's closure.
*/
juce::String makeNativeIntegrationScript (const juce::StringArray& functionNames, const juce::String& messageToken);

} // namespace vexlo
