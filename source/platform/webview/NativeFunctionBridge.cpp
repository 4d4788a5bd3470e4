#include "platform/webview/NativeFunctionBridge.h"

#include "platform/webview/PageJson.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <mutex>

namespace vexlo
{

struct NativeFunctionBridge::AnswerQueue
{
    std::mutex lock;
    bool open = true;                 // false once the bridge is gone
    std::deque<juce::String> scripts; // answers given off the message thread, oldest first
    SendScript send;
    RequestDelivery requestDelivery;
};

NativeFunctionBridge::NativeFunctionBridge (std::map<juce::String, NativeFunction> functionsToUse,
                                            SendScript send,
                                            RequestDelivery requestDelivery)
    : functions (std::move (functionsToUse)),
      messageToken (juce::Uuid().toString() + juce::Uuid().toString()),
      answers (std::make_shared<AnswerQueue>())
{
    answers->send = std::move (send);
    answers->requestDelivery = std::move (requestDelivery);
}

NativeFunctionBridge::~NativeFunctionBridge()
{
    const std::lock_guard<std::mutex> lock (answers->lock);
    answers->open = false;
    answers->scripts.clear();
}

juce::StringArray NativeFunctionBridge::getFunctionNames() const
{
    juce::StringArray names;

    for (const auto& entry : functions)
        names.add (entry.first);

    return names;
}

void NativeFunctionBridge::handlePageMessage (const juce::String& messageText)
{
    if (! messageText.startsWith (messageToken))
        return;

    const auto message = juce::JSON::parse (messageText.substring (messageToken.length()));

    if (message["eventId"].toString() != "__juce__invoke")
        return;

    const auto& payload = message["payload"];
    const auto function = functions.find (payload["name"].toString());

    if (function == functions.end())
        return;

    juce::Array<juce::var> arguments;

    if (const auto* params = payload["params"].getArray())
        arguments = *params;

    function->second (arguments, makeCompletion (payload["resultId"]));
}

NativeFunctionCompletion NativeFunctionBridge::makeCompletion (const juce::var& resultId) const
{
    return [queue = answers, resultId] (juce::var result)
    {
        auto* answer = new juce::DynamicObject();
        answer->setProperty ("promiseId", resultId);
        answer->setProperty ("result", std::move (result));

        // Built on the calling thread: a large answer costs the message thread nothing here.
        auto script = makeEmitEventScript ("__juce__complete", juce::var (answer));

        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            if (queue->open)
                queue->send (script);

            return;
        }

        const std::lock_guard<std::mutex> lock (queue->lock);

        if (! queue->open)
            return;

        queue->scripts.push_back (std::move (script));
        queue->requestDelivery();
    };
}

void NativeFunctionBridge::deliverQueuedAnswers()
{
    for (;;)
    {
        juce::String script;

        {
            const std::lock_guard<std::mutex> lock (answers->lock);

            if (answers->scripts.empty())
                return;

            script = std::move (answers->scripts.front());
            answers->scripts.pop_front();
        }

        answers->send (script);
    }
}

} // namespace vexlo
