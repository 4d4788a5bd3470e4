#include "platform/webview/NativeIntegrationScript.h"

#include "platform/webview/HelperFrames.h"
#include "platform/webview/PageJson.h"

namespace vexlo
{

namespace
{
    // Mirrors the backend object of JUCE's page library, so that pages which do not load
    // that library can still call native functions and receive events.
    constexpr const char* integrationScript = R"JS(
(function () {
  "use strict";
  const channel = window.webkit.messageHandlers[%CHANNEL%];
  const token = %TOKEN%;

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
    postMessage: function (text) { channel.postMessage(token + text); },
    backend: new Backend()
  };
})();
)JS";
}

juce::String makeNativeIntegrationScript (const juce::StringArray& functionNames, const juce::String& messageToken)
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
               .replace ("%CHANNEL%", toPageJson (juce::String (helperframes::pageMessageChannel)))
               .replace ("%TOKEN%", toPageJson (messageToken))
               .replace ("%INITIALISATION_DATA%", toPageJson (juce::var (data)));
}

} // namespace vexlo
