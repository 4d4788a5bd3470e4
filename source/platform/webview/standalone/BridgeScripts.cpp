/*
 * Builds the texts the helper injects into its web view, and the secret that signs the page's
 * messages. makeBridgeWorldScript fills the placeholders of one template with the trusted origin,
 * the secret, the handler and event names, the error texts and the limits. guardPageScript wraps
 * each of the page's own scripts in an origin check. makeAnswerScript calls the function that the
 * bridge script defines, so an answer reaches the page only in a document where that script has
 * run. Strings go in through quoteForScript; numbers go in as decimal digits.
 */
#include "BridgeScripts.h"

#include "PageOrigin.h"
#include "platform/webview/HelperFrames.h"

#include <cstdio>
#include <sys/random.h>

namespace vexlo::helper
{

namespace
{
    // One constant serves both sides: %ANSWER% in the template and the call in makeAnswerScript
    // are filled from it, so the function defined and the function called keep the same name.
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
    // %WAITING_LIMIT% characters in all; past that a post is refused, and its caller told.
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
          return false;

        waiting.push(text);
        waitingLength += text.length;
        pump();
        return true;
      }
    };
  })(window.webkit.messageHandlers[%HANDLER%]);
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  const generation = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  const prefix = %SECRET% + "\n" + generation + "\n";

  // The limit counts the UTF-8 octets the text becomes on its way out; counting stops once
  // past it. A surrogate pair is four octets, a lone surrogate the three of its replacement.
  const limit = %LIMIT%;

  function fits(text) {
    if (text.length > limit)
      return false;

    let octets = 0;

    for (let i = 0; i < text.length && octets <= limit; ++i) {
      const c = text.charCodeAt(i);

      if (c < 0x80) {
        octets += 1;
      } else if (c < 0x800) {
        octets += 2;
      } else if ((c & 0xfc00) === 0xd800 && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
        octets += 4;
        ++i;
      } else {
        octets += 3;
      }
    }

    return octets <= limit;
  }

  // The promise id of a call that is not passed on, read as the native side reads a call: the
  // number under "resultId" in the object under "payload", beside "eventId" "__juce__invoke".
  // One pass that skips strings whole and builds nothing; any other shape has no id to read.
  function refusedCallId(text) {
    let depth = 0, inPayload = false, isCall = false, id = null;
    let lastString = null, key = null;

    for (let i = 0; i < text.length;) {
      const c = text[i];

      if (c === '"') {
        let end = i + 1;

        for (;;) {
          end = text.indexOf('"', end);

          if (end < 0)
            return null;

          let backslashes = 0;

          while (text[end - 1 - backslashes] === "\\")
            ++backslashes;

          if (backslashes % 2 === 0)
            break;

          ++end;
        }

        const value = end - i <= 64 ? text.slice(i + 1, end) : "";

        if (key !== null && depth === 1 && key === "eventId")
          isCall = value === "__juce__invoke";

        lastString = key === null ? value : null;
        key = null;
        i = end + 1;
        continue;
      }

      if (c === ":") {
        key = lastString;
        lastString = null;
      } else if (c === "{" || c === "[") {
        if (depth === 1)
          inPayload = c === "{" && key === "payload";

        ++depth;
        key = null;
      } else if (c === "}" || c === "]") {
        if (--depth < 2)
          inPayload = false;

        key = null;
      } else if (c === "-" || (c >= "0" && c <= "9")) {
        const number = /^-?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?/.exec(text.slice(i, i + 40));

        if (number !== null && inPayload && depth === 2 && key === "resultId")
          id = Number(number[0]);

        key = null;
        i += number !== null ? number[0].length : 1;
        continue;
      } else if (c !== " " && c !== "\t" && c !== "\n" && c !== "\r") {
        key = null;
      }

      ++i;
    }

    return isCall && id !== null && Number.isFinite(id) ? id : null;
  }

  document.addEventListener(%TO_NATIVE%, function (event) {
    const text = event.detail;

    if (typeof text !== "string")
      return;

    const tooLarge = !fits(text);

    if (!tooLarge && channel.postMessage(prefix + text))
      return;

    // Never passed on, so answered here: the caller hears why rather than waiting forever.
    const promiseId = refusedCallId(text);

    if (promiseId !== null) {
      const error = tooLarge ? %TOO_LARGE% : %TOO_MANY%;
      const answer = JSON.stringify({ promiseId: promiseId, result: { ok: false, error: error } });
      setTimeout(() => document.dispatchEvent(new CustomEvent(%TO_PAGE%, { detail: answer })), 0);
    }
  });

  window[%ANSWER%] = function (forGeneration, payloadJson) {
    if (forGeneration === generation && window.location.origin === trustedOrigin)
      document.dispatchEvent(new CustomEvent(%TO_PAGE%, { detail: payloadJson }));
  };
})();
)JS";

    void replaceAll (std::string& text, const std::string& placeholder, const std::string& value)
    {
        // The search resumes past the inserted value, not at the match, so a value that holds the
        // placeholder is not expanded again: putting "x%A%" for "%A%" at 0 resumes the search at
        // 4.
        for (auto at = text.find (placeholder); at != std::string::npos; at = text.find (placeholder, at + value.size()))
            text.replace (at, placeholder.size(), value);
    }
}

// The secret is drawn afresh for each navigation; an empty one makes installScripts install
// nothing and makes scriptMessageReceived drop every post.
std::string makeSecret()
{
    unsigned char bytes[16];
    size_t filled = 0;

    // getrandom may fill less than asked for, so the bytes are gathered until all 16 are in.
    while (filled < sizeof (bytes))
    {
        const auto count = getrandom (bytes + filled, sizeof (bytes) - filled, 0);

        // A failure, an interrupted call included, gives up with an empty secret rather than a
        // partly random one.
        if (count <= 0)
            return {};

        filled += static_cast<size_t> (count);
    }

    std::string hex;

    for (const auto byte : bytes)
    {
        // Two digits and the terminating NUL; %02x pads, so 0x0a becomes "0a" and 16 bytes always
        // give 32 digits.
        char digits[3];
        std::snprintf (digits, sizeof (digits), "%02x", byte);
        hex += digits;
    }

    return hex;
}

std::string makeBridgeWorldScript (const std::string& trustedOrigin, const std::string& secret, size_t maximumMessageLength)
{
    // The template is copied, so each view and each navigation gets a script of its own.
    std::string script (bridgeWorldScript);
    replaceAll (script, "%ORIGIN%", quoteForScript (trustedOrigin));
    replaceAll (script, "%HANDLER%", quoteForScript (bridgeHandler));
    replaceAll (script, "%SECRET%", quoteForScript (secret));
    replaceAll (script, "%TO_NATIVE%", quoteForScript (helperframes::pageToNativeEvent));
    replaceAll (script, "%TO_PAGE%", quoteForScript (helperframes::nativeToPageEvent));
    replaceAll (script, "%ANSWER%", quoteForScript (answerFunction));
    // "%LIMIT%" does not match inside "%WAITING_LIMIT%", where an underscore, not a percent sign,
    // comes before LIMIT; the two are filled apart.
    replaceAll (script, "%LIMIT%", std::to_string (maximumMessageLength));
    replaceAll (script, "%TOO_LARGE%", quoteForScript (helperframes::callTooLargeError));
    replaceAll (script, "%TOO_MANY%", quoteForScript (helperframes::tooManyCallsWaitingError));
    // The same constant bounds the helper's own count of messages with the plug-in in
    // sendToPlugIn, so the page holds back no fewer posts than the helper takes at once.
    replaceAll (script, "%IN_FLIGHT%", std::to_string (helperframes::maximumPageMessagesInFlight));
    // The page compares this with the sum of text.length, which counts UTF-16 code units, not
    // octets: 64 * 1024 * 1024 is 67108864 units.
    replaceAll (script, "%WAITING_LIMIT%", std::to_string (maximumWaitingLength));
    return script;
}

std::string guardPageScript (const std::string& script, const std::string& trustedOrigin)
{
    // The script ends on a newline before the closing brace, so a line comment at its end cannot
    // swallow the brace.
    return "if(window.location.origin===" + quoteForScript (trustedOrigin) + "){\n" + script + "\n}";
}

std::string makeAnswerScript (std::string_view generation, std::string_view payloadLiteral)
{
    // Checking typeof first turns the call into a no-op in a document where the bridge script
    // returned early or was never installed, rather than a thrown error.
    const auto function = quoteForScript (answerFunction);
    auto script = "if(typeof window[" + function + "]===\"function\")window[" + function + "]("
                  + quoteForScript (std::string (generation)) + ",";
    // Only the literal and ");" are still to come, so the reserve keeps a large payload from
    // regrowing the string.
    script.reserve (script.size() + payloadLiteral.size() + 2);
    // The payload is already a JavaScript string literal and goes in as it is; the generation,
    // plain text, is quoted above.
    script += payloadLiteral;
    script += ");";
    return script;
}

} // namespace vexlo::helper
