#include "platform/webview/NativeFunctionBridge.h"

#include "platform/webview/JsonNesting.h"
#include "platform/webview/PageJson.h"
#include "platform/webview/RefusedCall.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <deque>
#include <mutex>

namespace vexlo
{

namespace
{
    /** The "__juce__complete" payload as JSON text. */
    juce::String makeAnswerJson (const juce::var& resultId, juce::var result)
    {
        auto* answer = new juce::DynamicObject();
        answer->setProperty ("promiseId", resultId);
        answer->setProperty ("result", std::move (result));
        return toPageJson (juce::var (answer));
    }

    /** How long the JSON text becomes as a string literal. The text is printable ASCII, so
        only quotes and backslashes grow, by the backslash in front of each; the two quotes
        around it add two.
    */
    size_t literalSizeOf (const juce::String& json)
    {
        size_t size = 2;

        for (auto* p = json.toRawUTF8(); *p != 0; ++p)
            size += (*p == '"' || *p == '\\') ? 2 : 1;

        return size;
    }

    /** The JSON text as that string literal, written in one pass into a string of its size:
        the same text toPageJson gives for it, without a second trip through the JSON writer.
    */
    std::string toLiteral (const juce::String& json, size_t literalSize)
    {
        std::string literal;
        literal.reserve (literalSize);
        literal += '"';

        // Plain runs go across whole; each quote or backslash starts a run behind its escape.
        auto* run = json.toRawUTF8();
        auto* p = run;

        for (; *p != 0; ++p)
        {
            if (*p == '"' || *p == '\\')
            {
                literal.append (run, static_cast<size_t> (p - run));
                literal += '\\';
                run = p;
            }
        }

        literal.append (run, static_cast<size_t> (p - run));
        literal += '"';
        return literal;
    }

    juce::var makeErrorReply (const char* error)
    {
        auto* reply = new juce::DynamicObject();
        reply->setProperty ("ok", false);
        reply->setProperty ("error", error);
        return juce::var (reply);
    }
}

struct NativeFunctionBridge::AnswerQueue
{
    struct Answer
    {
        std::string pageGeneration, payloadLiteral;
    };

    std::mutex lock;
    bool open = true;             // false once the bridge is gone
    std::deque<Answer> pending;   // answers given off the message thread, oldest first
    SendAnswer send;
    RequestDelivery requestDelivery;
    size_t maximumAnswerSize = 0;
};

NativeFunctionBridge::NativeFunctionBridge (std::map<juce::String, NativeFunction> functionsToUse,
                                            SendAnswer send,
                                            RequestDelivery requestDelivery,
                                            size_t maximumAnswerSize)
    : functions (std::move (functionsToUse)),
      answers (std::make_shared<AnswerQueue>())
{
    answers->send = std::move (send);
    answers->requestDelivery = std::move (requestDelivery);
    answers->maximumAnswerSize = maximumAnswerSize;
}

NativeFunctionBridge::~NativeFunctionBridge()
{
    const std::lock_guard<std::mutex> lock (answers->lock);
    answers->open = false;
    answers->pending.clear();
}

juce::StringArray NativeFunctionBridge::getFunctionNames() const
{
    juce::StringArray names;

    for (const auto& entry : functions)
        names.add (entry.first);

    return names;
}

void NativeFunctionBridge::handlePageMessage (const juce::String& pageGeneration, const juce::String& messageText)
{
    if (auto call = readPageMessage (pageGeneration, messageText))
        run (*call);
}

std::optional<NativeFunctionBridge::Call> NativeFunctionBridge::readPageMessage (const juce::String& pageGeneration,
                                                                                 const juce::String& messageText) const
{
    // Measured before parsing: the parser recurses once per level, and a page can nest
    // deeply enough in a few hundred kilobytes to overflow the host's stack. A refused call
    // is still answered, so the page's promise settles, wherever its id can be read.
    const auto* refusal = messageText.getNumBytesAsUTF8() > maximumMessageSize ? callTooLargeError
                        : ! isNestedNoDeeperThan (messageText, maximumMessageNesting) ? callTooDeepError
                        : nullptr;

    if (refusal != nullptr)
    {
        if (const auto resultId = readRefusedCallId (messageText))
            makeCompletion (pageGeneration, *resultId) (makeErrorReply (refusal));

        return {};
    }

    const auto message = juce::JSON::parse (messageText);

    if (message["eventId"].toString() != "__juce__invoke")
        return {};

    const auto& payload = message["payload"];
    const auto function = functions.find (payload["name"].toString());

    if (function == functions.end())
        return {};

    Call call { &function->second, {}, makeCompletion (pageGeneration, payload["resultId"]) };

    if (const auto* params = payload["params"].getArray())
        call.arguments = *params;

    return call;
}

void NativeFunctionBridge::run (Call& call) const
{
    if (call.function != nullptr)
        (*call.function) (call.arguments, std::move (call.completion));
}

NativeFunctionCompletion NativeFunctionBridge::makeCompletion (const juce::String& pageGeneration, const juce::var& resultId) const
{
    return [queue = answers, generation = pageGeneration.toStdString(), resultId] (juce::var result)
    {
        // Built on the calling thread: a large answer costs the message thread nothing here.
        // Measured before it is written out again, so one too large costs no second copy.
        const auto room = queue->maximumAnswerSize - std::min (queue->maximumAnswerSize, generation.size() + 1);
        auto json = makeAnswerJson (resultId, std::move (result));
        auto literalSize = literalSizeOf (json);

        if (literalSize > room)
        {
            json = makeAnswerJson (resultId, makeErrorReply (NativeFunctionBridge::answerTooLargeError));
            literalSize = literalSizeOf (json);
        }

        auto literal = toLiteral (json, literalSize);
        json = {};

        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            if (queue->open)
                queue->send (generation, literal);

            return;
        }

        const std::lock_guard<std::mutex> lock (queue->lock);

        if (! queue->open)
            return;

        queue->pending.push_back ({ generation, std::move (literal) });
        queue->requestDelivery();
    };
}

void NativeFunctionBridge::deliverQueuedAnswers()
{
    for (;;)
    {
        AnswerQueue::Answer answer;

        {
            const std::lock_guard<std::mutex> lock (answers->lock);

            if (answers->pending.empty())
                return;

            answer = std::move (answers->pending.front());
            answers->pending.pop_front();
        }

        answers->send (answer.pageGeneration, answer.payloadLiteral);
    }
}

} // namespace vexlo
