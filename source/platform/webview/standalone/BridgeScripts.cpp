#include "BridgeScripts.h"

#include "PageOrigin.h"
#include "platform/webview/HelperFrames.h"

#include <cstdio>
#include <sys/random.h>

namespace vexlo::helper
{

namespace
{
    constexpr const char* answerFunction = "__vexloDeliverAnswer";

    /** Characters of page messages that may wait in the page for the plug-in. */
    constexpr size_t maximumWaitingLength = 64 * 1024 * 1024;

    // Runs where the page's scripts cannot reach it: they can neither read the secret nor
    // wrap the handler. Checking the origin here, rather than by address pattern, keeps the
    // port in the comparison.
    constexpr const char* bridgeWorldScript = R"JS(
(function () {
  "use strict";
  const trustedOrigin = %ORIGIN%;

  if (window.location.origin !== trustedOrigin)
    return;

  const channel = (function (handler) {
    // The helper answers a post once the plug-in is done with it: no more than %IN_FLIGHT% are
    // unanswered at a time, and later ones wait here, in the page's own memory, up to
    // %WAITING_LIMIT% characters in all; past that a post is dropped.
    const waiting = [];
    let next = 0, waitingLength = 0, unanswered = 0;

    function pump() {
      while (unanswered < %IN_FLIGHT% && next < waiting.length) {
        const text = waiting[next];
        waiting[next++] = undefined;
        waitingLength -= text.length;
        unanswered++;
        handler.postMessage(text).then(answered, answered);
      }

      if (next === waiting.length || next > 1024) {
        waiting.splice(0, next);
        next = 0;
      }
    }

    function answered() {
      unanswered--;
      pump();
    }

    return {
      postMessage: function (text) {
        if (waitingLength + text.length > %WAITING_LIMIT%)
          return;

        waiting.push(text);
        waitingLength += text.length;
        pump();
      }
    };
  })(window.webkit.messageHandlers[%HANDLER%]);
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  const generation = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  const prefix = %SECRET% + "\n" + generation + "\n";

  document.addEventListener(%TO_NATIVE%, function (event) {
    const text = event.detail;

    if (typeof text === "string" && text.length <= %LIMIT%)
      channel.postMessage(prefix + text);
  });

  window[%ANSWER%] = function (forGeneration, payloadJson) {
    if (forGeneration === generation && window.location.origin === trustedOrigin)
      document.dispatchEvent(new CustomEvent(%TO_PAGE%, { detail: payloadJson }));
  };
})();
)JS";

    void replaceAll (std::string& text, const std::string& placeholder, const std::string& value)
    {
        for (auto at = text.find (placeholder); at != std::string::npos; at = text.find (placeholder, at + value.size()))
            text.replace (at, placeholder.size(), value);
    }
}

std::string makeSecret()
{
    unsigned char bytes[16];
    size_t filled = 0;

    while (filled < sizeof (bytes))
    {
        const auto count = getrandom (bytes + filled, sizeof (bytes) - filled, 0);

        if (count <= 0)
            return {};

        filled += static_cast<size_t> (count);
    }

    std::string hex;

    for (const auto byte : bytes)
    {
        char digits[3];
        std::snprintf (digits, sizeof (digits), "%02x", byte);
        hex += digits;
    }

    return hex;
}

std::string makeBridgeWorldScript (const std::string& trustedOrigin, const std::string& secret, size_t maximumMessageLength)
{
    std::string script (bridgeWorldScript);
    replaceAll (script, "%ORIGIN%", quoteForScript (trustedOrigin));
    replaceAll (script, "%HANDLER%", quoteForScript (bridgeHandler));
    replaceAll (script, "%SECRET%", quoteForScript (secret));
    replaceAll (script, "%TO_NATIVE%", quoteForScript (helperframes::pageToNativeEvent));
    replaceAll (script, "%TO_PAGE%", quoteForScript (helperframes::nativeToPageEvent));
    replaceAll (script, "%ANSWER%", quoteForScript (answerFunction));
    replaceAll (script, "%LIMIT%", std::to_string (maximumMessageLength));
    replaceAll (script, "%IN_FLIGHT%", std::to_string (helperframes::maximumPageMessagesInFlight));
    replaceAll (script, "%WAITING_LIMIT%", std::to_string (maximumWaitingLength));
    return script;
}

std::string guardPageScript (const std::string& script, const std::string& trustedOrigin)
{
    return "if(window.location.origin===" + quoteForScript (trustedOrigin) + "){\n" + script + "\n}";
}

std::string makeAnswerScript (std::string_view generation, std::string_view payloadLiteral)
{
    const auto function = quoteForScript (answerFunction);
    auto script = "if(typeof window[" + function + "]===\"function\")window[" + function + "]("
                  + quoteForScript (std::string (generation)) + ",";
    script.reserve (script.size() + payloadLiteral.size() + 2);
    script += payloadLiteral;
    script += ");";
    return script;
}

} // namespace vexlo::helper
