#pragma once

#include "platform/webview/NativeFunction.h"

#include <functional>
#include <map>
#include <memory>

namespace vexlo
{

/** Runs the page's native-function calls and carries their answers back.

    A call arrives as the page event "__juce__invoke" with "name", "params" and "resultId"; the
    answer goes back as the event "__juce__complete" with "promiseId" and "result". A completion
    may be called on any thread. On the message thread its answer is sent at once; from any other
    thread it is queued and sent by deliverQueuedAnswers on the message thread, in the order the
    completions were called. Once the bridge is gone, completions still held somewhere do nothing.
*/
class NativeFunctionBridge
{
public:
    /** Hands an event script to the page; called on the message thread only. */
    using SendScript = std::function<void (const juce::String& script)>;

    /** Asks for deliverQueuedAnswers to run soon on the message thread; called on any thread. */
    using RequestDelivery = std::function<void()>;

    NativeFunctionBridge (std::map<juce::String, NativeFunction> functions, SendScript send, RequestDelivery requestDelivery);
    ~NativeFunctionBridge();

    juce::StringArray getFunctionNames() const;

    /** A secret of this bridge that the page's own script puts in front of every message.
        Frames of other origins inside the page cannot read it, so they cannot call.
    */
    const juce::String& getMessageToken() const noexcept  { return messageToken; }

    /** Handles one message the page posted (message thread). Anything but a call of a
        registered function, behind the message token, is ignored and so never answered.
    */
    void handlePageMessage (const juce::String& messageText);

    /** Sends the answers that other threads have queued, oldest first (message thread). */
    void deliverQueuedAnswers();

private:
    struct AnswerQueue;

    NativeFunctionCompletion makeCompletion (const juce::var& resultId) const;

    std::map<juce::String, NativeFunction> functions;
    const juce::String messageToken;
    std::shared_ptr<AnswerQueue> answers;

    JUCE_DECLARE_NON_COPYABLE (NativeFunctionBridge)
};

} // namespace vexlo
