#pragma once

#include "platform/webview/HelperFrames.h"
#include "platform/webview/NativeFunction.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vexlo
{

/** Runs the page's native-function calls and carries their answers back.

    A call arrives as the page event "__juce__invoke" with "name", "params" and "resultId",
    together with the generation of the page that made it; the answer goes back to that
    generation as the payload of the event "__juce__complete", with "promiseId" and "result".
    The page drops an answer meant for a generation it is not, so a page that replaced the
    caller never sees it, even where its own promise ids are the same.

    A completion may be called on any thread. On the message thread its answer is sent at once;
    from any other thread it is queued and sent by deliverQueuedAnswers on the message thread,
    in the order the completions were called. Once the bridge is gone, completions still held
    somewhere do nothing.
*/
class NativeFunctionBridge
{
public:
    /** Hands an answer to the page of the given generation; called on the message thread only.
        The payload is the event's JSON text written as a JavaScript string literal.
    */
    using SendAnswer = std::function<void (const std::string& pageGeneration, const std::string& payloadLiteral)>;

    /** Asks for deliverQueuedAnswers to run soon on the message thread; called on any thread. */
    using RequestDelivery = std::function<void()>;

    /** Messages longer than this many UTF-8 octets are refused unread. */
    static constexpr size_t maximumMessageSize = helperframes::maximumPageMessageSize;

    /** Messages whose arrays and objects nest deeper than this are refused unparsed. */
    static constexpr int maximumMessageNesting = 32;

    /** The error texts a refused call is answered with: {"ok": false, "error": ...}. */
    static constexpr const char* callTooLargeError = helperframes::callTooLargeError;
    static constexpr const char* callTooDeepError = "call nested too deeply";

    /** The error text of an answer that was too large to send. */
    static constexpr const char* answerTooLargeError = "answer too large to send to the page";

    /** An answer whose generation and payload literal together exceed maximumAnswerSize octets
        reaches its caller as {"ok": false, "error": answerTooLargeError} instead.
    */
    NativeFunctionBridge (std::map<juce::String, NativeFunction> functions, SendAnswer send,
                          RequestDelivery requestDelivery, size_t maximumAnswerSize);
    ~NativeFunctionBridge();

    juce::StringArray getFunctionNames() const;

    /** A page's call, read and checked, ready to run. */
    struct Call
    {
        const NativeFunction* function = nullptr;
        juce::Array<juce::var> arguments;
        NativeFunctionCompletion completion;
    };

    /** Handles one message that the page of the given generation posted (message thread):
        readPageMessage, then run. A call beyond the size or nesting limit is answered
        {"ok": false, "error": callTooLargeError or callTooDeepError} when its promise id can be
        read (see readRefusedCallId), whatever function it names. Anything else but a call of a
        registered function is ignored and so never answered.
    */
    void handlePageMessage (const juce::String& pageGeneration, const juce::String& messageText);

    /** The costly half of handling a message, callable on any thread: measures and parses it
        and finds the function it calls. Nothing when the message is no call to run.
    */
    std::optional<Call> readPageMessage (const juce::String& pageGeneration, const juce::String& messageText) const;

    /** Runs a call that readPageMessage returned (message thread). The bridge must be the one
        that read it.
    */
    void run (Call& call) const;

    /** Sends the answers that other threads have queued, oldest first (message thread). */
    void deliverQueuedAnswers();

private:
    struct AnswerQueue;

    NativeFunctionCompletion makeCompletion (const juce::String& pageGeneration, const juce::var& resultId) const;

    std::map<juce::String, NativeFunction> functions;
    std::shared_ptr<AnswerQueue> answers;

    JUCE_DECLARE_NON_COPYABLE (NativeFunctionBridge)
};

} // namespace vexlo
