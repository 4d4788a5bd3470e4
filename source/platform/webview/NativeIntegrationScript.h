#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** The script that runs at the start of the trusted page, before the page's own scripts.
    It defines window.__JUCE__ as JUCE 8's native integration does: `postMessage` to the native
    side, `initialisationData` with the registered function names under "__juce__functions"
    (and the other keys JUCE's page library reads, empty), and a `backend` with
    `addEventListener`, `removeEventListener`, `emitEvent` and `emitByBackend`; answers arrive
    through `emitByBackend` as "__juce__complete" events.
*/
juce::String makeNativeIntegrationScript (const juce::StringArray& functionNames);

} // namespace vexlo
