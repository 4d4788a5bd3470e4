// The transfer module's own rules: how a transfer is ended from outside, and the bounds on what
// a server can make it take. Replies, headers and counters are tested through the upload task
// and the player, which are what the page sees.

#include "HttpTestServer.h"
#include "SilentServer.h"

#include "net/HttpTransfer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace vexlo::test
{

namespace
{
    using Outcome = HttpResponse::Outcome;

    // A high-resolution millisecond clock, used to time how long the transfer goes on after the
    // stop is made.
    double now()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }

    // Outcomes are compared as names so that a failed expectation prints a readable word rather
    // than a number; "?" covers any value the switch does not list.
    const char* nameOf (Outcome outcome)
    {
        switch (outcome)
        {
            case Outcome::complete:        return "complete";
            case Outcome::refusedUrl:      return "refusedUrl";
            case Outcome::failed:          return "failed";
            case Outcome::cancelled:       return "cancelled";
            case Outcome::abortedByCaller: return "abortedByCaller";
            case Outcome::bodyTooLong:     return "bodyTooLong";
            case Outcome::bodyUnreadable:  return "bodyUnreadable";
        }

        return "?";
    }
}

//==============================================================================
struct Stop
{
    // Used as the test's name suffix and, through PrintTo, in gtest's printed output.
    const char* name;
    bool withBody;       // a PUT whose body the server never reads, or a GET it never answers
    bool byCancel;       // TransferCancel from another thread, or the progress callback refusing
};

// gtest calls this to print the parameter, so failures show the case name instead of raw struct
// bytes.
void PrintTo (const Stop& c, std::ostream* os) { *os << c.name; }

class StoppedTransfers : public ::testing::TestWithParam<Stop> {};

TEST_P (StoppedTransfers, endPromptlyWhileTheServerSaysNothing)
{
    const auto& c = GetParam();
    SilentServer server;

    // More than the loopback socket buffers hold, so the sender is stuck.
    juce::MemoryBlock body (32 * 1024 * 1024, true);
    // false means the stream reads the block in place, so body must outlive the transfer, which it
    // does within this scope.
    juce::MemoryInputStream bodyStream (body, false);

    TransferCancel cancel;
    std::atomic<bool> refuse { false };
    std::atomic<int> progressCalls { 0 };
    std::atomic<juce::int64> lastSent { 0 };

    HttpRequest request;
    request.url = server.url ("/stuck");
    // A minute is far longer than the test runs, so a prompt end cannot come from the connect
    // time-out.
    request.connectTimeoutMs = 60000;
    request.cancel = &cancel;
    // Each call records how far the upload got; returning false once refuse is set is how the
    // progress case asks the transfer to stop.
    request.onProgress = [&] (juce::int64 sent, juce::int64)
    {
        ++progressCalls;
        lastSent = sent;
        return ! refuse.load();
    };

    // Without a body the request keeps its default command and simply waits for an answer the
    // server never sends.
    if (c.withBody)
    {
        request.command = "PUT";
        request.body = &bodyStream;
        request.bodyLength = (juce::int64) body.getSize();
    }

    std::atomic<double> stoppedAt { 0.0 };
    // The stop comes from a second thread after 1.5 s, long enough for the transfer to be stuck on
    // the silent server.
    std::thread stopper ([&]
                         {
                             std::this_thread::sleep_for (std::chrono::milliseconds (1500));
                             stoppedAt = now();

                             if (c.byCancel)
                                 cancel.cancel();
                             else
                                 refuse = true;
                         });

    const auto started = now();
    const auto response = HttpTransfer::perform (request);
    const auto ended = now();
    stopper.join();

    // Measured from the moment of the stop, not the start, so the 1.5 s of deliberate waiting is
    // not counted against the bound below.
    const auto afterStopMs = ended - stoppedAt.load();
    std::printf ("%s: ended %.1f ms after the stop (%.0f ms in all), %d progress calls, %lld body bytes out\n",
                 c.name, afterStopMs, ended - started, progressCalls.load(), (long long) lastSent.load());

    // Exactly one connection: a stopped transfer must not reconnect or retry.
    EXPECT_EQ (server.connectionsAccepted(), 1);
    EXPECT_STREQ (nameOf (response.outcome), c.byCancel ? "cancelled" : "abortedByCaller");
    // Status stays 0 because the server never wrote a status line.
    EXPECT_EQ (response.status, 0);
    EXPECT_LT (afterStopMs, 1000.0) << "a stop must not wait for curl's time-outs";
    // The silent server never reads, so the 32 MiB body can never be sent in full.
    EXPECT_LT (lastSent.load(), (juce::int64) body.getSize());

    // Called while nothing moves, so that a caller can refuse to go on at any time.
    EXPECT_GE (progressCalls.load(), 10);
}

// Two ways of stopping, each with and without a request body, give four cases; each name becomes
// its test's name.
INSTANTIATE_TEST_SUITE_P (Ways, StoppedTransfers, ::testing::Values (
    Stop { "getCancelled",       false, true },
    Stop { "putCancelled",       true,  true },
    Stop { "getRefusedProgress", false, false },
    Stop { "putRefusedProgress", true,  false }),
    [] (const auto& info) { return std::string (info.param.name); });

// A token already cancelled before perform must end the transfer without opening a connection.
TEST (TransferCancel, aCancelledOneNeverConnects)
{
    SilentServer server;
    TransferCancel cancel;
    cancel.cancel();

    HttpRequest request;
    request.url = server.url ("/never");
    request.cancel = &cancel;

    EXPECT_STREQ (nameOf (HttpTransfer::perform (request).outcome), "cancelled");
    // Gives any connection that was opened time to be accepted before the count is checked.
    juce::Thread::sleep (100);
    EXPECT_EQ (server.connectionsAccepted(), 0);
}

// A stop that lands as the last byte of the answer arrives ends nothing: the caller gets what the
// server answered, as it would have a moment later.
TEST (TransferCancel, aStopOnceTheWholeAnswerIsInLeavesTheAnswer)
{
    HttpTestServer server;
    // Sixteen characters, so the callback cancels when received reaches 16.
    const juce::String answer ("stored as part 1");
    server.respondWith ({ 200, { { "ETag", "\"done\"" } }, answer });

    juce::MemoryBlock body (100000, true);
    juce::MemoryInputStream bodyStream (body, false);
    TransferCancel cancel;

    HttpRequest request;
    request.url = "http://127.0.0.1:" + juce::String (server.getPort()) + "/part";
    request.command = "PUT";
    request.body = &bodyStream;
    request.bodyLength = (juce::int64) body.getSize();
    request.connectTimeoutMs = 10000;
    request.cancel = &cancel;

    juce::int64 received = 0;
    // Returns true every time, so only the cancel token, set as the last answer byte arrives,
    // could end the transfer.
    request.onBodyData = [&] (int, const void*, size_t size)
    {
        received += (juce::int64) size;

        if (received == answer.length())
            cancel.cancel();

        return true;
    };

    const auto response = HttpTransfer::perform (request);

    EXPECT_TRUE (cancel.isCancelled());
    // Complete despite the cancelled token: once the whole answer is in, the answer wins.
    EXPECT_STREQ (nameOf (response.outcome), "complete") << response.error;
    EXPECT_EQ (response.status, 200);
    EXPECT_EQ (response.headers["ETag"], "\"done\"");
    EXPECT_EQ (response.bodyBytes, answer.length());
    // The full 100000-byte upload is reported as sent.
    EXPECT_EQ (response.bodyBytesSent, (juce::int64) body.getSize());
}

//==============================================================================
TEST (HttpTransferBounds, whatAServerSendsAndWhatTheBodyGivesAreBounded)
{
    HttpTestServer server;
    const auto url = "http://127.0.0.1:" + juce::String (server.getPort()) + "/bounded";

    // 300 headers of 1000 value bytes plus their names come to over 300000 bytes, past the
    // 262144-byte header bound.
    std::vector<std::pair<juce::String, juce::String>> manyHeaders;

    for (int i = 0; i < 300; ++i)
        manyHeaders.emplace_back ("x-filler-" + juce::String (i), juce::String::repeatedString ("f", 1000));

    const auto longBody = juce::String::repeatedString ("b", 5000);
    // Ten bytes, so a request announcing 100 runs dry after 10.
    const juce::MemoryBlock shortBody ("only ten b", 10);

    const struct
    {
        const char* name;
        HttpTestServer::Response response;
        juce::int64 maxBodyBytes;
        juce::int64 announcedBodyBytes; // -1: no request body
        Outcome expected;
        juce::String error;
    }
    // The first two cases bracket the body bound: 5000 bytes are allowed when the bound is 5000,
    // but not when it is 4999.
    cases[] = {
        { "body within the bound",   { 200, {}, longBody },      5000, -1,  Outcome::complete,       {} },
        { "body over the bound",     { 200, {}, longBody },      4999, -1,  Outcome::bodyTooLong,    "response body longer than 4999 bytes" },
        { "headers over 256 KiB",    { 200, manyHeaders, "x" },  5000, -1,  Outcome::failed,         "response headers longer than 262144 bytes" },
        { "request body runs short", { 200, {}, {} },            5000, 100, Outcome::bodyUnreadable, "the request body ended after 10 bytes" },
    };

    // One server serves every case; respondWith sets its next answer before each request.
    for (const auto& c : cases)
    {
        server.respondWith (c.response);
        // A fresh stream per case, because a stream a previous case has read from would start at
        // its end.
        juce::MemoryInputStream body (shortBody, false);

        HttpRequest request;
        request.url = url;
        request.connectTimeoutMs = 10000;
        request.maxBodyBytes = c.maxBodyBytes;

        if (c.announcedBodyBytes >= 0)
        {
            request.command = "PUT";
            request.body = &body;
            request.bodyLength = c.announcedBodyBytes;
        }

        const auto response = HttpTransfer::perform (request);

        EXPECT_STREQ (nameOf (response.outcome), nameOf (c.expected)) << c.name;
        EXPECT_EQ (response.error, c.error) << c.name;

        if (c.expected == Outcome::complete)
        {
            EXPECT_EQ (response.status, 200) << c.name;
            EXPECT_EQ (response.body.toString(), c.response.body) << c.name;
        }

        // Whatever the outcome, the kept body never exceeds maxBodyBytes.
        EXPECT_LE (response.body.getSize(), (size_t) c.maxBodyBytes) << c.name;
    }
}

} // namespace vexlo::test
