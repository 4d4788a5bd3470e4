// A call's deadline holds whatever the server sends meanwhile, a connect's holds whatever the
// server on the port is, and reading between calls takes milliseconds however the server trickles.

#include "RawHttp2Peer.h"
#include "common/PeerProcess.h"

#include "daw/http2/Http2Client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <thread>

namespace vexlo::test
{
namespace
{

using namespace http2;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Every call in this file goes to this gRPC method path with this body; the tests check only what
// comes back, the error text and how long it took.
const std::string path = "/ptsl.PTSL/SendGrpcRequest";
const Bytes request = bytesOf ("request");

// The deadline given to each unaryCall; some stall scripts time their sends from it, starting 700
// ms or 850 ms into the call.
constexpr int callDeadlineMs = 1000;

// How late past its deadline a call or a connect may end: the time to notice, and to close.
constexpr double lateness = 100.0;

// Fractional milliseconds, so bounds such as callDeadlineMs - 1.0 are compared below
// whole-millisecond rounding.
double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// The encoded frame header followed by the payload; the length field is taken from the payload's
// size, so the frame's length always matches what is sent.
Bytes frameBytes (uint8_t type, uint8_t flags, uint32_t streamId, const Bytes& payload)
{
    const auto header = encodeFrameHeader ({ static_cast<uint32_t> (payload.size()), type, flags, streamId });
    return concat ({ Bytes (header.begin(), header.end()), payload });
}

// Set by the test once its call has ended: a peer that never reads may otherwise never learn
// that the client has gone (its close waits behind the acknowledgements the peer leaves unread).
std::atomic<bool> callOver { false };

// Sends the frame over and over, for up to 30 s, never reading.
void flood (PeerConnection& connection, const Bytes& frame)
{
    // 256 copies per send, so each send in the flood carries many frames at once.
    Bytes batch;

    for (int i = 0; i < 256; ++i)
        batch.insert (batch.end(), frame.begin(), frame.end());

    const auto start = Clock::now();
    // The flood ends once the test marks its call over or after 30 s, whichever comes first, so
    // the peer thread cannot stay blocked on a client that has already closed.
    connection.sendRepeatedly (batch, [&] { return ! callOver && millisecondsSince (start) < 30000.0; });
}

void drainUntilClosed (PeerConnection& connection)
{
    // Reads and discards every frame until readFrame yields nothing, so the peer answers nothing
    // yet keeps taking the client's writes.
    while (connection.readFrame()) {}
}

void sleepMs (int milliseconds)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
}

// One way for a server to hold a call past its deadline, with the error text the client must then
// report.
struct StallCase
{
    const char* name;
    std::function<void (PeerConnection&)> stall;   // after the request has been read
    std::string errorSuffix;                       // after the deadline's text; "*": any
};

TEST (Http2ClientDeadline, EveryCallEndsAtItsDeadlineWhateverTheServerSendsAndTheNextCallSucceeds)
{
    // Eight octets, the length a PING payload must have; the unknown frame type reuses it.
    const Bytes eightOctets (8, 0x5a);

    // A "" suffix demands exactly the deadline text; "*" only demands that the error begin with
    // it. The last case cuts a frame in the middle, so the client is still waiting for the rest
    // when the deadline comes.
    const std::vector<StallCase> cases {
        { "unknown frames on stream 0", [&] (PeerConnection& c) { flood (c, frameBytes (0xfa, 0, 0, eightOctets)); }, "" },
        { "WINDOW_UPDATE on stream 0", [&] (PeerConnection& c) { flood (c, frameBytes (windowUpdate, 0, 0, windowIncrementPayload (1))); }, "" },
        { "SETTINGS on stream 0", [&] (PeerConnection& c) { flood (c, frameBytes (settings, 0, 0, {})); }, "*" },
        { "PINGs on stream 0", [&] (PeerConnection& c) { flood (c, frameBytes (ping, 0, 0, eightOctets)); }, "*" },
        { "PINGs from shortly before the deadline, their ACKs never read",
          [&] (PeerConnection& c) { sleepMs (callDeadlineMs - 300); flood (c, frameBytes (ping, 0, 0, eightOctets)); }, "*" },
        { "a frame header, then silence",
          [&] (PeerConnection& c)
          {
              // 150 ms before the deadline, so the frame is incomplete at the moment the deadline
              // passes.
              sleepMs (callDeadlineMs - 150);
              // The header promises eight octets of PING payload that are never sent.
              const auto header = encodeFrameHeader ({ 8, ping, 0, 0 });
              c.sendRaw (Bytes (header.begin(), header.end()));
              drainUntilClosed (c);
          },
          ": a frame came only in part" },
    };

    // Each case has its own peer and client, so no stall leaks into the next case.
    for (const auto& c : cases)
    {
        // The counter lives in the mutable script. The first connection reads the request and runs
        // the stall; every later connection answers each request with "next".
        RawHttp2Peer peer ([&, connections = 0] (PeerConnection& connection) mutable
        {
            connection.limitReceiveBuffer (4096);

            if (! connection.handshake())
                return;

            if (++connections == 1)
            {
                if (connection.readRequest())
                    c.stall (connection);

                return;
            }

            while (const auto stream = connection.readRequest())
                connection.reply (*stream, bytesOf ("next"));
        });

        Http2Client client ("127.0.0.1", peer.getPort());
        ASSERT_TRUE (client.connect()) << c.name;
        // callOver is shared by every case and must be cleared before this case's flood starts, or
        // the flood would stop at once.
        callOver = false;

        const auto start = Clock::now();
        EXPECT_FALSE (client.unaryCall (path, request, callDeadlineMs).has_value()) << c.name;
        const auto elapsed = millisecondsSince (start);
        callOver = true;
        std::cout << c.name << ": " << elapsed << " ms, " << client.getLastError() << "\n";

        // Between the deadline and the deadline plus lateness: with 1000 ms, 999 ≤ elapsed < 1100.
        EXPECT_GE (elapsed, callDeadlineMs - 1.0) << c.name;
        EXPECT_LT (elapsed, callDeadlineMs + lateness) << c.name;

        // For example "Deadline exceeded: no reply within 1000 ms".
        const auto deadlineText = "Deadline exceeded: no reply within " + std::to_string (callDeadlineMs) + " ms";

        // rfind from position 0 returns 0 only when the error starts with the deadline text.
        if (c.errorSuffix == "*")
            EXPECT_EQ (client.getLastError().rfind (deadlineText, 0), 0u) << c.name << ": " << client.getLastError();
        else
            EXPECT_EQ (client.getLastError(), deadlineText + c.errorSuffix) << c.name;

        // A call that missed its deadline leaves the client disconnected, so a late answer on the
        // old connection is never read as the next call's reply.
        EXPECT_FALSE (client.isConnected()) << c.name;

        // The connection that may still carry the late answer is gone; a new one serves the next call.
        ASSERT_TRUE (client.connect()) << c.name << ": " << client.getLastError();
        // Served by the peer's second connection, so "next" shows that a fresh connection was
        // used.
        EXPECT_EQ (client.unaryCall (path, request, callDeadlineMs), std::optional (bytesOf ("next"))) << c.name;
    }
}

// The client's connect must give up after its own 5000 ms bound, whether the server sends no
// SETTINGS at all or only part of one.
TEST (Http2ClientDeadline, AStalledHandshakeEndsAtTheConnectDeadlineAndTheNextConnectSucceeds)
{
    constexpr int connectDeadlineMs = 5000;

    // The second case's header announces six octets, one SETTINGS parameter, that never arrive.
    const std::vector<std::pair<const char*, std::function<void (PeerConnection&)>>> cases {
        { "no SETTINGS at all", [] (PeerConnection& c) { drainUntilClosed (c); } },
        { "a SETTINGS header, then silence",
          [] (PeerConnection& c)
          {
              const auto header = encodeFrameHeader ({ 6, settings, 0, 0 });
              c.sendRaw (Bytes (header.begin(), header.end()));
              drainUntilClosed (c);
          } },
    };

    for (const auto& [name, stall] : cases)
    {
        RawHttp2Peer peer ([&, connections = 0] (PeerConnection& connection) mutable
        {
            // Only the client's side of the handshake is read here, so the script decides whether
            // the server's SETTINGS is ever sent.
            if (! connection.readClientHandshake())
                return;

            if (++connections == 1)
            {
                stall (connection);
                return;
            }

            // Later connections finish the handshake with an empty SETTINGS frame, which keeps all
            // defaults.
            connection.send (settings, 0, 0, {});

            while (const auto stream = connection.readRequest())
                connection.reply (*stream, bytesOf ("next"));
        });

        Http2Client client ("127.0.0.1", peer.getPort());

        const auto start = Clock::now();
        // The whole stalled handshake is timed, from the start of connect to its failure.
        EXPECT_FALSE (client.connect()) << name;
        const auto elapsed = millisecondsSince (start);

        EXPECT_GE (elapsed, connectDeadlineMs - 1.0) << name;
        EXPECT_LT (elapsed, connectDeadlineMs + lateness) << name;
        EXPECT_EQ (client.getLastError(), "Failed to receive server SETTINGS: no answer within 5000 ms") << name;

        // The retry reaches the peer's second connection, which completes the handshake.
        ASSERT_TRUE (client.connect()) << name << ": " << client.getLastError();
        EXPECT_EQ (client.unaryCall (path, request, callDeadlineMs), std::optional (bytesOf ("next"))) << name;
    }
}

// A child process runs the HTTP/1.1 server and prints its port, which PeerProcess hands to the
// test.
TEST (Http2ClientDeadline, AnHttp1ServerOnThePortIsReportedAsSuch)
{
    // Node.js's own HTTP/1.1 server, which answers the preface as a request it cannot parse.
    PeerProcess server ({ "node", "-e",
                          "const s = require ('http').createServer ((q, r) => r.end ('hello'));"
                          "s.listen (0, '127.0.0.1', () => console.log ('PORT ' + s.address().port));" });
    // Without a running node process there is no port to test against.
    ASSERT_TRUE (server.isRunning());

    Http2Client client ("127.0.0.1", server.getPort());
    const auto start = Clock::now();
    EXPECT_FALSE (client.connect());
    // The failure has to come well before the 5000 ms connect bound, so the client must recognise
    // the HTTP/1.1 answer rather than wait out the deadline.
    EXPECT_LT (millisecondsSince (start), 5000.0);

    EXPECT_EQ (client.getLastError(), "Failed to receive server SETTINGS: 127.0.0.1:" + std::to_string (server.getPort())
                                          + " is an HTTP/1.1 server, not HTTP/2 (it answered the preface with status 400)");
}

// A server's PINGs, each arriving in two pieces far apart: the client keeps the first piece,
// answers each PING once it is whole, and never waits for the rest.
constexpr int trickledPings = 8;
// Eight PINGs, each cut into two pieces 250 ms apart, keep frames trickling for about two seconds.
constexpr int trickleGapMs = 250;

// PING i carries eight octets of value i, so each acknowledgement can be matched to its own PING
// later.
void trickleCutPings (PeerConnection& connection)
{
    for (int i = 0; i < trickledPings; ++i)
        connection.sendCut (ping, 0, 0, Bytes (8, static_cast<uint8_t> (i)), trickleGapMs);
}

TEST (Http2ClientDeadline, FramesTrickledBetweenCallsNeverHoldTheConnectionCheck)
{
    // Set by the peer after its last PING, which ends the test's polling loop.
    std::atomic<bool> trickleDone { false };

    RawHttp2Peer peer ([&] (PeerConnection& connection)
    {
        connection.handshake();

        // The first call runs normally before the trickle starts.
        if (const auto stream = connection.readRequest())
            connection.reply (*stream, bytesOf ("first"));

        trickleCutPings (connection);
        trickleDone = true;

        while (const auto stream = connection.readRequest())
            connection.reply (*stream, bytesOf ("next"));
    });

    Http2Client client ("127.0.0.1", peer.getPort());
    ASSERT_TRUE (client.connect());
    ASSERT_EQ (client.unaryCall (path, request, callDeadlineMs), std::optional (bytesOf ("first")));

    auto longestMs = 0.0;
    int checks = 0;

    // Polls the connection every 5 ms while pieces arrive and keeps the slowest check; any check
    // that waited for a frame's second piece would take up to the 250 ms gap.
    while (! trickleDone)
    {
        const auto start = Clock::now();
        EXPECT_TRUE (client.checkConnection());
        longestMs = std::max (longestMs, millisecondsSince (start));
        ++checks;
        sleepMs (5);
    }

    std::cout << checks << " connection checks while PINGs trickled, the longest " << longestMs << " ms\n";
    // 80 ms of slack above the client's own between-calls limit.
    EXPECT_LT (longestMs, Http2Client::betweenCallsLimitMs + 80.0);

    // Same connection, every PING answered with its own octets.
    EXPECT_EQ (client.unaryCall (path, request, callDeadlineMs), std::optional (bytesOf ("next")));
    // Closing, then waiting for the peer's connection to end, makes framesReceived complete before
    // it is counted.
    client.close();
    peer.waitForConnections (1);

    int acks = 0;

    // The running count is the payload octet each acknowledgement must carry, so ACK k is counted
    // only if it echoes PING k in order.
    for (const auto& frame : peer.framesReceived())
        if (frame.type == ping && frame.flags == ack && frame.payload == Bytes (8, static_cast<uint8_t> (acks)))
            ++acks;

    EXPECT_EQ (acks, trickledPings);
}

} // namespace
} // namespace vexlo::test
