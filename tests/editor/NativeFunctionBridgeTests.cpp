// Calls from the page reach the registered function with their arguments; answers go back as
// "__juce__complete" events, at once on the message thread and in call order from other threads.

#include "editor/support/TestProcess.h"
#include "platform/webview/NativeFunctionBridge.h"
#include "platform/webview/PageJson.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

namespace
{
using namespace vexlo;

juce::String invokeWithoutToken (const juce::String& name, const juce::var& params, int resultId)
{
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("name", name);
    payload->setProperty ("params", params);
    payload->setProperty ("resultId", resultId);

    auto* message = new juce::DynamicObject();
    message->setProperty ("eventId", "__juce__invoke");
    message->setProperty ("payload", juce::var (payload));
    return juce::JSON::toString (juce::var (message), true);
}

juce::String completeScript (int resultId, const juce::var& result)
{
    auto* answer = new juce::DynamicObject();
    answer->setProperty ("promiseId", resultId);
    answer->setProperty ("result", result);
    return makeEmitEventScript ("__juce__complete", juce::var (answer));
}

struct BridgeFixture : public ::testing::Test
{
    juce::String invoke (const juce::String& name, const juce::var& params, int resultId) const
    {
        return bridgeToken + invokeWithoutToken (name, params, resultId);
    }

    std::unique_ptr<NativeFunctionBridge> makeBridge (std::map<juce::String, NativeFunction> functions)
    {
        auto bridge = std::make_unique<NativeFunctionBridge> (std::move (functions),
                                                              [this] (const juce::String& script) { sent.add (script); },
                                                              [this] { ++deliveryRequests; });
        bridgeToken = bridge->getMessageToken();
        return bridge;
    }

    juce::String bridgeToken;
    juce::StringArray sent;
    std::atomic<int> deliveryRequests { 0 };
};

TEST_F (BridgeFixture, ACallRunsItsFunctionWithTheArgumentsAndAnswersAtOnce)
{
    juce::Array<juce::var> received;
    auto bridge = makeBridge ({ { "vexlo.echo", [&] (const juce::Array<juce::var>& args, NativeFunctionCompletion done)
                                  {
                                      received = args;
                                      done (args.size());
                                  } } });

    bridge->handlePageMessage (invoke ("vexlo.echo", juce::Array<juce::var> { 1, "two", juce::var() }, 5));

    ASSERT_EQ (received.size(), 3);
    EXPECT_EQ (received[1].toString(), "two");
    EXPECT_EQ (sent, juce::StringArray (completeScript (5, 3)));
    EXPECT_EQ (bridge->getFunctionNames(), juce::StringArray ("vexlo.echo"));
}

TEST_F (BridgeFixture, MessagesThatAreNotCallsOfARegisteredFunctionAreIgnored)
{
    int calls = 0;
    auto bridge = makeBridge ({ { "known", [&] (const juce::Array<juce::var>&, NativeFunctionCompletion) { ++calls; } } });

    for (const auto* text : { "", "not json", "[1,2]", R"({"eventId":"other","payload":{"name":"known"}})",
                              R"({"eventId":"__juce__invoke","payload":{"name":"unknown","params":[],"resultId":1}})",
                              R"({"eventId":"__juce__invoke","payload":{"params":[],"resultId":1}})",
                              R"({"eventId":"__juce__invoke"})" })
        bridge->handlePageMessage (bridgeToken + text);

    // Without the token (a frame of another origin posting directly) even a good call is ignored.
    bridge->handlePageMessage (invokeWithoutToken ("known", juce::Array<juce::var>(), 1));
    bridge->handlePageMessage (juce::Uuid().toString() + juce::Uuid().toString() + invokeWithoutToken ("known", juce::Array<juce::var>(), 1));

    EXPECT_EQ (calls, 0);
    EXPECT_TRUE (sent.isEmpty());

    // Parameters that are not an array arrive as no arguments.
    bridge->handlePageMessage (bridgeToken + R"({"eventId":"__juce__invoke","payload":{"name":"known","params":"x","resultId":1}})");
    EXPECT_EQ (calls, 1);
}

TEST_F (BridgeFixture, AnswersFromAnotherThreadAreQueuedAndDeliveredInCallOrder)
{
    juce::ThreadPool worker (1);
    auto bridge = makeBridge ({ { "slow", [&] (const juce::Array<juce::var>& args, NativeFunctionCompletion done)
                                  {
                                      worker.addJob ([value = args[0], done]
                                                     {
                                                         juce::Thread::sleep (juce::Random::getSystemRandom().nextInt (3));
                                                         done (value);
                                                     });
                                  } } });

    for (int i = 0; i < 30; ++i)
        bridge->handlePageMessage (invoke ("slow", juce::Array<juce::var> { i }, i));

    ASSERT_TRUE (test::waitUntil ([&] { return worker.getNumJobs() == 0; }, 10000));
    EXPECT_TRUE (sent.isEmpty()) << "answers given off the message thread wait for the message thread";
    EXPECT_GT (deliveryRequests.load(), 0);

    bridge->deliverQueuedAnswers();

    juce::StringArray expected;

    for (int i = 0; i < 30; ++i)
        expected.add (completeScript (i, i));

    EXPECT_EQ (sent, expected);
}

TEST_F (BridgeFixture, ACompletionThatOutlivesTheBridgeDoesNothing)
{
    NativeFunctionCompletion kept;
    auto bridge = makeBridge ({ { "keep", [&] (const juce::Array<juce::var>&, NativeFunctionCompletion done) { kept = done; } } });
    bridge->handlePageMessage (invoke ("keep", {}, 1));
    bridge = nullptr;

    std::thread ([&] { kept ("late"); }).join();
    kept ("late again");

    EXPECT_TRUE (sent.isEmpty());
    EXPECT_EQ (deliveryRequests.load(), 0);
}

} // namespace
