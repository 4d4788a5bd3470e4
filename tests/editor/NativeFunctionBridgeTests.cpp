// Calls from the page reach the registered function with their arguments; answers go back as
// "__juce__complete" payloads to the page generation that made the call, at once on the message
// thread and in call order from other threads. Messages too large or too deep are refused before
// they are parsed, and an answer too large to send becomes an error answer for its call.

#include "editor/support/TestProcess.h"
#include "platform/webview/JsonNesting.h"
#include "platform/webview/NativeFunctionBridge.h"
#include "platform/webview/PageJson.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

namespace
{
using namespace vexlo;

// Builds the text the page sends to call a native function: an object with eventId
// "__juce__invoke" and a payload of name, params and resultId, all on one line.
juce::String invoke (const juce::String& name, const juce::var& params, int resultId)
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

/** What the page receives: the generation, and the payload literal as the page's script reads it. */
juce::String answer (const juce::String& generation, int resultId, const juce::var& result)
{
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("promiseId", resultId);
    payload->setProperty ("result", result);
    return generation + " " + toPageJson (toPageJson (juce::var (payload)));
}

// makeBridge joins generation and payload with a space and records each answer in sent. It counts
// every request for a later delivery. The answer-size limit defaults to 1 << 20 = 1048576.
struct BridgeFixture : public ::testing::Test
{
    std::unique_ptr<NativeFunctionBridge> makeBridge (std::map<juce::String, NativeFunction> functions,
                                                      size_t maximumAnswerSize = 1 << 20)
    {
        return std::make_unique<NativeFunctionBridge> (std::move (functions),
                                                       [this] (const std::string& generation, const std::string& payload)
                                                       { sent.add (juce::String (generation + " " + payload)); },
                                                       [this] { ++deliveryRequests; },
                                                       maximumAnswerSize);
    }

    juce::StringArray sent;
    // Atomic, because requests for delivery can come from a worker thread.
    std::atomic<int> deliveryRequests { 0 };
};

TEST_F (BridgeFixture, ACallRunsItsFunctionWithTheArgumentsAndAnswersItsOwnPageAtOnce)
{
    juce::Array<juce::var> received;
    auto bridge = makeBridge ({ { "vexlo.echo", [&] (const juce::Array<juce::var>& args, NativeFunctionCompletion done)
                                  {
                                      received = args;
                                      done (args.size());
                                  } } });

    // Both calls use resultId 5 but come from different generations, and each answer goes back to
    // its own generation. The first call has three arguments, including a null, so its result is
    // 3; the second call's result is 1.
    bridge->handlePageMessage ("page-a", invoke ("vexlo.echo", juce::Array<juce::var> { 1, "two", juce::var() }, 5));
    bridge->handlePageMessage ("page-b", invoke ("vexlo.echo", juce::Array<juce::var> { "a\"b" }, 5));

    // received is overwritten on each call, so only the second call's arguments remain.
    ASSERT_EQ (received.size(), 1);
    EXPECT_EQ (received[0].toString(), "a\"b");
    EXPECT_EQ (sent, juce::StringArray (answer ("page-a", 5, 3), answer ("page-b", 5, 1)));
    EXPECT_EQ (sent[1], R"(page-b "{\"promiseId\": 5, \"result\": 1}")");
    EXPECT_EQ (bridge->getFunctionNames(), juce::StringArray ("vexlo.echo"));
}

TEST_F (BridgeFixture, MessagesThatAreNotCallsOfARegisteredFunctionAreIgnored)
{
    int calls = 0;
    auto bridge = makeBridge ({ { "known", [&] (const juce::Array<juce::var>&, NativeFunctionCompletion) { ++calls; } } });

    // Empty text, text that is not JSON, a non-object, another eventId, an unregistered name, a
    // missing name and a missing payload. None of these runs the function or gets an answer.
    for (const auto* text : { "", "not json", "[1,2]", R"({"eventId":"other","payload":{"name":"known"}})",
                              R"({"eventId":"__juce__invoke","payload":{"name":"unknown","params":[],"resultId":1}})",
                              R"({"eventId":"__juce__invoke","payload":{"params":[],"resultId":1}})",
                              R"({"eventId":"__juce__invoke"})" })
        bridge->handlePageMessage ("g", text);

    EXPECT_EQ (calls, 0);
    EXPECT_TRUE (sent.isEmpty());

    // Parameters that are not an array arrive as no arguments.
    bridge->handlePageMessage ("g", R"({"eventId":"__juce__invoke","payload":{"name":"known","params":"x","resultId":1}})");
    // Non-array params still run the function, with no arguments. The function never calls done,
    // so nothing is sent.
    EXPECT_EQ (calls, 1);
}

TEST_F (BridgeFixture, CallsTooLargeOrNestedTooDeeplyAreRefusedWithAnErrorAndLaterCallsAnswered)
{
    int calls = 0;
    auto bridge = makeBridge ({ { "echo", [&] (const juce::Array<juce::var>& args, NativeFunctionCompletion done)
                                  {
                                      ++calls;
                                      done (args.size());
                                  } } });

    // The envelope object and the payload object already give two levels, so depth - 2 brackets
    // bring the whole message to exactly depth. For example, depth 4 wraps "[[]]" and gives four
    // levels.
    const auto nested = [] (int depth)
    {
        return R"({"eventId":"__juce__invoke","payload":{"name":"echo","resultId":1,"params":)"
               + juce::String::repeatedString ("[", depth - 2) + juce::String::repeatedString ("]", depth - 2) + "}}";
    };

    const auto withText = [] (const juce::String& text)
    {
        return R"({"eventId":"__juce__invoke","payload":{"name":"echo","resultId":1,"params":[")" + text + R"("]}})";
    };

    // The envelope itself is two levels deep; a JSON string adds nothing.
    const auto fillerForSize = [&] (size_t size) { return juce::String::repeatedString ("x", (int) size - withText ({}).length()); };

    // Builds {"ok": false, "error": text}, the answer a refused call receives.
    const auto error = [] (const char* text)
    {
        auto* reply = new juce::DynamicObject();
        reply->setProperty ("ok", false);
        reply->setProperty ("error", text);
        return juce::var (reply);
    };

    const auto tooLarge = error ("call too large");
    const auto tooDeep = error ("call nested too deeply");

    struct Case { const char* what; juce::String message; juce::var answer; };

    // Brackets inside strings, including strings with escaped quotes, do not count toward nesting.
    // The size limit is met exactly at maximumMessageSize and exceeded one character later.
    const Case cases[] = {
        { "at the nesting limit",              nested (NativeFunctionBridge::maximumMessageNesting),       1 },
        { "one level deeper",                  nested (NativeFunctionBridge::maximumMessageNesting + 1),   tooDeep },
        { "100,000 levels",                    nested (100000),                                            tooDeep },
        { "brackets inside strings",           withText (juce::String::repeatedString ("[{", 5000)),       1 },
        { "escaped quotes inside strings",     withText (juce::String::repeatedString ("\\\"[", 5000)),    1 },
        { "exactly the size limit",            withText (fillerForSize (NativeFunctionBridge::maximumMessageSize)),     1 },
        { "one octet over the size limit",     withText (fillerForSize (NativeFunctionBridge::maximumMessageSize + 1)), tooLarge },
    };

    for (const auto& c : cases)
    {
        calls = 0;
        sent.clear();
        bridge->handlePageMessage ("g", c.message);
        // An object answer means the call was refused and its function never ran. Every other case
        // runs echo once with one argument, so it answers 1.
        EXPECT_EQ (calls, c.answer.isObject() ? 0 : 1) << c.what;
        EXPECT_EQ (sent.joinIntoString ("\n"), answer ("g", 1, c.answer)) << c.what;

        sent.clear();
        // A normal call after each case must still be answered, which shows that a refusal leaves
        // the bridge usable.
        bridge->handlePageMessage ("g", invoke ("echo", juce::Array<juce::var> { 1 }, 2));
        EXPECT_EQ (sent.joinIntoString ("\n"), answer ("g", 2, 1)) << c.what;
    }
}

TEST_F (BridgeFixture, ARefusedCallIsAnsweredOnlyWhereItsIdCanBeRead)
{
    auto bridge = makeBridge ({ { "echo", [] (const juce::Array<juce::var>&, NativeFunctionCompletion done) { done (1); } } });

    // Every case below is nested too deeply to be parsed. What varies is whether the resultId can
    // still be found, and so whether an error answer is sent.
    const auto deep = juce::String::repeatedString ("[", 40) + juce::String::repeatedString ("]", 40);

    struct Case { const char* what; juce::String message; juce::String answeredId; };

    // An id that is a number directly inside payload is found, wherever it sits, with any spacing,
    // and even under an unknown name. An id inside params or inside a string is ignored. No answer
    // is sent when the id is missing, is text, sits outside payload, belongs to another event, or
    // follows an unterminated string.
    const Case cases[] = {
        { "id after the parameters, as JUCE's library writes it",
          R"({"eventId":"__juce__invoke","payload":{"name":"echo","params":)" + deep + R"(,"resultId":7}})", "7" },
        { "id first, spaces around the colon",
          R"({ "eventId" : "__juce__invoke" , "payload" : { "resultId" : 12 , "params" : )" + deep + "}}", "12" },
        { "event name last",
          R"({"payload":{"resultId":3,"params":)" + deep + R"(},"eventId":"__juce__invoke"})", "3" },
        { "a name the table does not hold",
          R"({"eventId":"__juce__invoke","payload":{"name":"unknown","resultId":4,"params":)" + deep + "}}", "4" },
        { "decoys inside the parameters and in strings",
          R"({"eventId":"__juce__invoke","payload":{"params":[{"resultId":66},""resultId":67",)" + deep + R"(],"resultId":5}})", "5" },
        { "no id",                 R"({"eventId":"__juce__invoke","payload":{"name":"echo","params":)" + deep + "}}", {} },
        { "an id that is text",    R"({"eventId":"__juce__invoke","payload":{"resultId":"8","params":)" + deep + "}}", {} },
        { "an id outside payload", R"({"eventId":"__juce__invoke","resultId":9,"payload":{"params":)" + deep + "}}", {} },
        { "another event",         R"({"eventId":"other","payload":{"resultId":10,"params":)" + deep + "}}", {} },
        { "an unterminated string", R"({"eventId":"__juce__invoke","payload":{"resultId":11,"params":[")" + deep, {} },
    };

    auto* error = new juce::DynamicObject();
    error->setProperty ("ok", false);
    error->setProperty ("error", "call nested too deeply");
    const juce::var tooDeep (error);

    for (const auto& c : cases)
    {
        sent.clear();
        bridge->handlePageMessage ("g", c.message);
        // An answer is expected only when the case gives an id to read; otherwise nothing may be
        // sent.
        EXPECT_EQ (sent.joinIntoString ("\n"), c.answeredId.isEmpty() ? juce::String() : answer ("g", c.answeredId.getIntValue(), tooDeep)) << c.what;
    }
}

TEST (JsonNesting, CountsOnlyBracketsOutsideStringsAsJucesParserReadsThem)
{
    struct Case { const char* text; int depth; };

    const Case cases[] = {
        { "[]",                          1 },
        { R"({"a":[{"b":[]}]})",         4 },
        { R"(["[[[[", '{{{{'])",         1 },   // single quotes are strings to JUCE's parser too
        { R"(["\"[[", "\\", [[]]])",     3 },   // an escaped quote does not end the string; "\\" does
        { "[][][][]",                    1 },
        { "]]]]][[[",                    3 },   // closers ahead of their openers buy nothing
        { R"(["unterminated [[[[)",      1 },
    };

    for (const auto& c : cases)
    {
        // Each depth is exact: the text passes at its depth and fails one level lower.
        EXPECT_TRUE (isNestedNoDeeperThan (c.text, c.depth)) << c.text;
        EXPECT_FALSE (isNestedNoDeeperThan (c.text, c.depth - 1)) << c.text;
    }
}

TEST_F (BridgeFixture, AnAnswerTooLargeToSendBecomesAnErrorForThatCallAlone)
{
    // A small limit keeps the texts short; each answer's whole form, generation included, is
    // measured against it.
    const size_t limit = 4096;
    auto bridge = makeBridge ({ { "sized", [&] (const juce::Array<juce::var>& args, NativeFunctionCompletion done)
                                  {
                                      // The answer is a text of args[0] "x" characters, so its
                                      // size is set by the call.
                                      done (juce::String::repeatedString ("x", (int) args[0]));
                                  } } },
                              limit);

    // Generation, separator and the literal "{\"promiseId\": 1, \"result\": \"\"}" around
    // a text of n plain characters.
    const auto overhead = answer ("g", 1, juce::String()).length();

    // The first call fits exactly, the second is one character over, and the third is small. This
    // shows that an error replaces only the call that overflowed.
    bridge->handlePageMessage ("g", invoke ("sized", juce::Array<juce::var> { (int) limit - overhead }, 1));
    bridge->handlePageMessage ("g", invoke ("sized", juce::Array<juce::var> { (int) limit - overhead + 1 }, 2));
    bridge->handlePageMessage ("g", invoke ("sized", juce::Array<juce::var> { 3 }, 3));

    ASSERT_EQ (sent.size(), 3);
    EXPECT_EQ (sent[0], answer ("g", 1, juce::String::repeatedString ("x", (int) limit - overhead)));
    // The answer that exactly fills the limit is sent whole, not cut.
    EXPECT_EQ ((size_t) sent[0].length(), limit) << "the largest answer that fits is sent whole";

    auto* error = new juce::DynamicObject();
    error->setProperty ("ok", false);
    error->setProperty ("error", "answer too large to send to the page");
    const juce::var errorReply (error);
    EXPECT_EQ (sent[1], answer ("g", 2, errorReply));
    EXPECT_EQ (sent[2], answer ("g", 3, "xxx"));

    // Characters that grow as they are escaped, once for JSON and once more for the literal:
    // around the limit, an answer is sent whole exactly when its whole form fits.
    for (const auto* character : { "\"", "\\", "\xc3\xa9", "\x07", "x" })
    {
        // For each character, tooLong is found as the smallest count whose answer passes the
        // limit. Counts from tooLong - 3 to tooLong - 1 must then be sent whole, and tooLong and
        // tooLong + 1 must become the error.
        const auto unit = juce::String::fromUTF8 (character);
        auto tooLong = 0;

        while ((size_t) answer ("g", 1, juce::String::repeatedString (unit, tooLong)).length() <= limit)
            ++tooLong;

        for (auto count = tooLong - 3; count <= tooLong + 1; ++count)
        {
            const auto text = juce::String::repeatedString (unit, count);
            auto bridgeOfOne = makeBridge ({ { "text", [&text] (const juce::Array<juce::var>&, NativeFunctionCompletion done) { done (text); } } }, limit);
            sent.clear();
            bridgeOfOne->handlePageMessage ("g", invoke ("text", {}, 1));
            ASSERT_EQ (sent.size(), 1);
            EXPECT_EQ (sent[0], answer ("g", 1, count < tooLong ? juce::var (text) : errorReply)) << character << " x " << count;
        }
    }
}

TEST_F (BridgeFixture, AnswersFromAnotherThreadAreQueuedAndDeliveredInCallOrder)
{
    // Completions run on a pool thread after random sleeps of 0 to 2 ms, so they arrive off the
    // thread that made the calls.
    juce::ThreadPool worker (1);
    auto bridge = makeBridge ({ { "slow", [&] (const juce::Array<juce::var>& args, NativeFunctionCompletion done)
                                  {
                                      worker.addJob ([value = args[0], done]
                                                     {
                                                         juce::Thread::sleep (juce::Random::getSystemRandom().nextInt (3));
                                                         done (value);
                                                     });
                                  } } });

    // Calls alternate between generations g0 and g1, so each queued answer must keep its own
    // generation.
    for (int i = 0; i < 30; ++i)
        bridge->handlePageMessage ("g" + juce::String (i % 2), invoke ("slow", juce::Array<juce::var> { i }, i));

    ASSERT_TRUE (test::waitUntil ([&] { return worker.getNumJobs() == 0; }, 10000));
    EXPECT_TRUE (sent.isEmpty()) << "answers given off the message thread wait for the message thread";
    EXPECT_GT (deliveryRequests.load(), 0);

    // Sends the queued answers. They must arrive in call order, with resultIds 0 to 29.
    bridge->deliverQueuedAnswers();

    juce::StringArray expected;

    for (int i = 0; i < 30; ++i)
        expected.add (answer ("g" + juce::String (i % 2), i, i));

    EXPECT_EQ (sent, expected);
}

TEST_F (BridgeFixture, ACompletionThatOutlivesTheBridgeDoesNothing)
{
    // The completion is copied out and kept after the bridge is destroyed. Calling it from another
    // thread and then from this one must neither send anything nor request a delivery.
    NativeFunctionCompletion kept;
    auto bridge = makeBridge ({ { "keep", [&] (const juce::Array<juce::var>&, NativeFunctionCompletion done) { kept = done; } } });
    bridge->handlePageMessage ("g", invoke ("keep", {}, 1));
    bridge = nullptr;

    std::thread ([&] { kept ("late"); }).join();
    kept ("late again");

    EXPECT_TRUE (sent.isEmpty());
    EXPECT_EQ (deliveryRequests.load(), 0);
}

} // namespace
