#include "platform/webview/NativeIntegrationScript.h"

#include "platform/webview/HelperFrames.h"
#include "platform/webview/PageJson.h"

namespace vexlo
{

namespace
{
    // Mirrors the backend object of JUCE's page library, so that pages which do not load
    // that library can still call native functions and receive events. Messages and answers
    // travel as events on the document, to and from the helper's script in a world of its
    // own: only that script can reach the native side, and no frame of another origin can
    // reach this document.
    constexpr const char* integrationScript = R"JS(
(function () {
  "use strict";
  const toNative = %TO_NATIVE%;
  const toPage = %TO_PAGE%;

  class Backend {
    constructor() {
      this.listeners = new Map();
      this.nextListenerId = 0;
    }

    addEventListener(eventId, fn) {
      if (!this.listeners.has(eventId))
        this.listeners.set(eventId, new Map());

      const id = this.nextListenerId++;
      this.listeners.get(eventId).set(id, fn);
      return [eventId, id];
    }

    removeEventListener([eventId, id]) {
      if (this.listeners.has(eventId))
        this.listeners.get(eventId).delete(id);
    }

    emitEvent(eventId, payload) {
      window.__JUCE__.postMessage(JSON.stringify({ eventId: eventId, payload: payload }));
    }

    emitByBackend(eventId, payloadJson) {
      if (!this.listeners.has(eventId))
        return;

      const payload = JSON.parse(payloadJson);

      for (const fn of [...this.listeners.get(eventId).values()])
        fn(payload);
    }
  }

  window.__JUCE__ = {
    initialisationData: %INITIALISATION_DATA%,
    postMessage: function (text) {
      document.dispatchEvent(new CustomEvent(toNative, { detail: String(text) }));
    },
    backend: new Backend()
  };

  document.addEventListener(toPage, function (event) {
    if (typeof event.detail === "string")
      window.__JUCE__.backend.emitByBackend("__juce__complete", event.detail);
  });
})();
)JS";
}

juce::String makeNativeIntegrationScript (const juce::StringArray& functionNames)
{
    auto* data = new juce::DynamicObject();
    data->setProperty ("__juce__platform", juce::Array<juce::var> { "linux" });

    juce::Array<juce::var> functions;

    for (const auto& name : functionNames)
        functions.add (name);

    data->setProperty ("__juce__functions", functions);

    for (const auto* key : { "__juce__registeredGlobalEventIds", "__juce__sliders", "__juce__toggles", "__juce__comboBoxes" })
        data->setProperty (key, juce::Array<juce::var>());

    return juce::String (integrationScript)
               .replace ("%TO_NATIVE%", toPageJson (juce::String (helperframes::pageToNativeEvent)))
               .replace ("%TO_PAGE%", toPageJson (juce::String (helperframes::nativeToPageEvent)))
               .replace ("%INITIALISATION_DATA%", toPageJson (juce::var (data)));
}

} // namespace vexlo
