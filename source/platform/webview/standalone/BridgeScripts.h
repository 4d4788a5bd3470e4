#pragma once

#include <string>
#include <string_view>

namespace vexlo::helper
{

/** The script world in which the helper's own script runs and its message handler lives.
    Scripts of the page, and of every frame inside it, run in another world and cannot see
    into this one.
*/
inline constexpr const char* bridgeWorld = "vexlo-bridge";

/** The message handler that carries the trusted page's calls to the helper. */
inline constexpr const char* bridgeHandler = "vexloNative";

/** A secret that nobody can guess, as 32 hexadecimal digits; empty if the system has no
    random source to give.
*/
std::string makeSecret();

/** The helper's script for the bridge world, run at document start in the top frame.

    It does nothing unless the document's origin is the trusted one. Otherwise it picks a
    generation for the document, passes each text the page's own script posts (as the event
    helperframes::pageToNativeEvent) to the handler as secret, generation and text on lines of
    their own, and defines the function that answerScript calls, which hands an answer to the
    page (as the event helperframes::nativeToPageEvent) only while the document is still the
    generation it was meant for. Texts longer than maximumMessageLength UTF-8 octets are not
    passed on; when such a text is a call whose promise id can be read, the script itself
    answers it with {"ok": false, "error": helperframes::callTooLargeError}. Texts that would
    take the page's queue of waiting texts past its bound are not passed on either, and a call
    among them is answered with helperframes::tooManyCallsWaitingError.
*/
std::string makeBridgeWorldScript (const std::string& trustedOrigin, const std::string& secret, size_t maximumMessageLength);

/** The page's own script, run only while the document's origin is the trusted one. */
std::string guardPageScript (const std::string& script, const std::string& trustedOrigin);

/** The script, for the bridge world, that hands an answer to the page of the generation.
    The payload is already a JavaScript string literal.
*/
std::string makeAnswerScript (std::string_view generation, std::string_view payloadLiteral);

} // namespace vexlo::helper
