/*
 * Tests the sending side of the HTTP/2 client against scripted raw peers. It checks that requests
 * are split to the server's frame size and windows, that a SETTINGS change made during a request
 * resizes its window, and that a request the server stops taking fails after the stall limit. It
 * also checks that hostile replies are refused while the process's peak memory stays small, and
 * that SIGUSR1 interrupting blocking waits neither drops a call nor stretches a bounded wait. A
 * helper reads a request the way a conforming server would, tracking both windows and frame sizes.
 * Peak memory comes from the Linux /proc counters, reset just before each measured call.
 */
#include "RawHttp2Peer.h"
#include "common/StuckPeers.h"

#include "daw/http2/Http2Client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <pthread.h>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

namespace vexlo::test
{
namespace
{

using namespace http2;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// The method path and reply body shared by these tests.
const std::string path = "/ptsl.PTSL/SendGrpcRequest";
const Bytes ok = bytesOf ("ok");

// One SETTINGS parameter: a 16-bit identifier, then a 32-bit value, both big-endian. For example,
// setting (0x4, 1'000) gives 00 04 00 00 03 e8. Identifier 0x4 is INITIAL_WINDOW_SIZE and 0x5 is
// MAX_FRAME_SIZE.
Bytes setting (uint16_t identifier, uint32_t value)
{
    return { static_cast<uint8_t> (identifier >> 8), static_cast<uint8_t> (identifier),
             static_cast<uint8_t> (value >> 24), static_cast<uint8_t> (value >> 16),
             static_cast<uint8_t> (value >> 8), static_cast<uint8_t> (value) };
}

// A pattern that shifts every 251 octets, so misplaced or reordered pieces show up when bodies are
// compared. For example, i = 1 gives 7, and i = 251 gives (1757 + 1) & 0xff = 222.
Bytes patterned (size_t size)
{
    Bytes out (size);

    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t> ((i * 7 + i / 251) & 0xff);

    return out;
}

/** The octets of one request as a server receives them, with what it learnt on the way. */
struct ReceivedRequest
{
    // The stream of the last DATA frame read.
    uint32_t streamId = 0;
    // The DATA payloads joined together, which is the gRPC-framed message, prefix included.
    Bytes body;
    size_t dataFrames = 0;
    // The longest DATA payload seen, checked against the server's frame size.
    uint32_t largestFrame = 0;
    // Sticky: once either window goes negative, or a frame exceeds the frame size, it stays set.
    bool overranWindow = false;
};

/** Reads one request like a conforming server: it grants its initial windows, checks that the
    client stays within them and within its frame size, and gives the window back only when
    the client has used all of it, so a large request has to wait for every update.
*/
std::optional<ReceivedRequest> readRequestWithinWindows (PeerConnection& connection, uint32_t window, uint32_t maxFrameSize)
{
    ReceivedRequest request;
    // The connection window starts at the protocol default, because SETTINGS changes only stream
    // windows.
    int64_t streamWindow = window, connectionWindow = defaultWindowSize;

    while (auto frame = connection.readFrame())
    {
        // HEADERS, acknowledgements and other frames carry no flow-controlled octets.
        if (frame->type != data)
            continue;

        const auto length = static_cast<uint32_t> (frame->payload.size());
        request.streamId = frame->streamId;
        request.body.insert (request.body.end(), frame->payload.begin(), frame->payload.end());
        request.largestFrame = std::max (request.largestFrame, length);
        ++request.dataFrames;
        streamWindow -= length;
        connectionWindow -= length;
        request.overranWindow = request.overranWindow || streamWindow < 0 || connectionWindow < 0 || length > maxFrameSize;

        // The request is complete once END_STREAM arrives, so no more window is granted.
        if ((frame->flags & endStream) != 0)
            return request;

        // Window is granted back only when exactly used up. With a window of 1,000, the client
        // must send all 1,000 octets before the next 1,000 are granted; a client that stops short
        // waits forever.
        if (connectionWindow == 0)
        {
            connection.send (windowUpdate, 0, 0, windowIncrementPayload (defaultWindowSize));
            connectionWindow += defaultWindowSize;
        }

        if (streamWindow == 0)
        {
            connection.send (windowUpdate, 0, frame->streamId, windowIncrementPayload (window));
            streamWindow += window;
        }
    }

    // The connection ended before END_STREAM.
    return std::nullopt;
}

// One server configuration, with the request size to send through it.
struct SplitCase
{
    const char* name;
    Bytes serverSettings;
    uint32_t window;
    uint32_t maxFrameSize;
    size_t requestSize;
};

TEST (Http2ClientFlowControl, SplitsRequestsToTheServersFrameSizeAndWindows)
{
    // 16,379 octets plus the 5-octet gRPC prefix fill exactly one 16,384-octet frame, and 16,380
    // spill one octet into a second frame. The 1 MB and 300,000-octet cases need many
    // WINDOW_UPDATEs; in the 300,000-octet case, 40,000-octet frames are capped by a 1,000-octet
    // stream window.
    const std::vector<SplitCase> cases {
        { "defaults, one frame", {}, defaultWindowSize, defaultMaxFrameSize, 16'379 },
        { "defaults, one octet past a frame", {}, defaultWindowSize, defaultMaxFrameSize, 16'380 },
        { "defaults, 1 MB", {}, defaultWindowSize, defaultMaxFrameSize, 1'000'000 },
        { "larger frames, small stream window", concat ({ setting (0x5, 40'000), setting (0x4, 1'000) }), 1'000, 40'000, 300'000 },
        { "largest frames", setting (0x5, largestMaxFrameSize), defaultWindowSize, largestMaxFrameSize, 200'000 },
        { "window of zero until updated", setting (0x4, 0), 0, defaultMaxFrameSize, 50'000 },
    };

    for (const auto& c : cases)
    {
        const auto message = patterned (c.requestSize);
        std::optional<ReceivedRequest> received;

        RawHttp2Peer peer ([&] (PeerConnection& connection)
        {
            connection.readClientHandshake();
            // An empty payload keeps every default.
            connection.send (settings, 0, 0, c.serverSettings);

            // A window of zero: the client may send nothing until a WINDOW_UPDATE opens the
            // stream, which the server sends once the stream exists.
            if (c.window == 0)
            {
                // Waits for HEADERS so stream 1, the client's first stream, exists before its
                // window is opened.
                while (auto frame = connection.readFrame())
                    if (frame->type == headers)
                        break;

                connection.send (windowUpdate, 0, 1, windowIncrementPayload (defaultWindowSize));
            }

            // Once the zero window has been opened to the default, the helper tracks that default.
            received = readRequestWithinWindows (connection, c.window == 0 ? defaultWindowSize : c.window, c.maxFrameSize);

            if (received)
                connection.reply (received->streamId, ok);

            // Drains until the client closes, so the peer's thread ends with the connection.
            while (connection.readFrame()) {}
        });

        {
            // The client lives only inside this block; its destruction closes the connection,
            // which ends the peer's drain before waitForConnections.
            Http2Client client ("127.0.0.1", peer.getPort());
            ASSERT_TRUE (client.connect()) << c.name;
            EXPECT_EQ (client.unaryCall (path, message), ok) << c.name << ": " << client.getLastError();
        }

        peer.waitForConnections (1);
        ASSERT_TRUE (received.has_value()) << c.name;
        EXPECT_EQ (received->body, grpcFrame (message)) << c.name;
        EXPECT_FALSE (received->overranWindow) << c.name;
        EXPECT_LE (received->largestFrame, c.maxFrameSize) << c.name;
        // At least the ceiling of (size + 5) / frame size. For example, 1,000,005 octets in
        // 16,384-octet frames need 62; small windows may need more.
        EXPECT_GE (received->dataFrames, (c.requestSize + 5 + c.maxFrameSize - 1) / c.maxFrameSize) << c.name;
    }
}

TEST (Http2ClientFlowControl, ASettingsChangeDuringARequestResizesItsWindow)
{
    std::optional<ReceivedRequest> received;

    RawHttp2Peer peer ([&] (PeerConnection& connection)
    {
        connection.handshake();

        // Lower the stream window below what the client has already sent: it must wait for the
        // window to come back above zero before it sends again.
        Bytes first;

        // Lets the first DATA frame through under the default window before the window is lowered.
        while (auto frame = connection.readFrame())
        {
            if (frame->type == data)
            {
                first = frame->payload;
                break;
            }
        }

        // Lowering INITIAL_WINDOW_SIZE changes the window of an open stream by the difference, so
        // the window can go below zero.
        connection.send (settings, 0, 0, setting (0x4, 1'000));
        ReceivedRequest rest;
        // Models the stream window as if the whole default had been used: 1,000 − 65,535 =
        // −64,535.
        int64_t streamWindow = 1'000 - static_cast<int64_t> (defaultWindowSize);

        // Grants 64,535 + 10,000 = 74,535 octets, which brings the modelled window to 10,000.
        connection.send (windowUpdate, 0, 1, windowIncrementPayload (static_cast<uint32_t> (-streamWindow + 10'000)));
        streamWindow = 10'000;

        while (auto frame = connection.readFrame())
        {
            if (frame->type != data)
                continue;

            rest.body.insert (rest.body.end(), frame->payload.begin(), frame->payload.end());
            streamWindow -= static_cast<int64_t> (frame->payload.size());
            // Flags a client that runs more than 65,535 − 16,384 = 49,151 octets below the
            // modelled window.
            rest.overranWindow = rest.overranWindow || streamWindow < -static_cast<int64_t> (defaultWindowSize - 16'384);

            if ((frame->flags & endStream) != 0)
                break;
        }

        // Puts the first frame back in front, so the whole message can be compared.
        rest.body.insert (rest.body.begin(), first.begin(), first.end());
        received = rest;
        // The request is on stream 1, the client's first stream.
        connection.reply (1, ok);
        while (connection.readFrame()) {}
    });

    const auto message = patterned (30'000);
    {
        Http2Client client ("127.0.0.1", peer.getPort());
        ASSERT_TRUE (client.connect());
        EXPECT_EQ (client.unaryCall (path, message), ok) << client.getLastError();
    }

    peer.waitForConnections (1);
    ASSERT_TRUE (received.has_value());
    EXPECT_EQ (received->body, grpcFrame (message));
}

// One way a server stops taking a request, with the exact error the client must give.
struct StallCase
{
    const char* name;
    RawHttp2Peer::Script stall;
    std::string error;
};

TEST (Http2ClientFlowControl, ARequestTheServerStopsTakingFailsAfterTheStallLimit)
{
    // Applied to the client by setSendStallLimit; each expected error names this value.
    constexpr int stallLimitMs = 300;

    // The stalling server keeps its connection open until the client has given up (at most 30 s).
    std::atomic<bool> clientDone { false };
    // Polls every 10 ms, at most 3000 times (30 s), while the client is still calling and
    // meanwhile() is true.
    const auto untilClientDone = [&] (const std::function<bool()>& meanwhile)
    {
        for (int i = 0; i < 3000 && ! clientDone && meanwhile(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    };

    const std::vector<StallCase> cases {
        { "reads everything, never grants window",
          [&] (PeerConnection& c) { c.handshake(); while (c.readFrame()) {} },
          "Failed to send DATA: the server granted no flow-control window for 300 ms" },
        { "grants every window, stops reading",
          [&] (PeerConnection& c)
          {
              c.readClientHandshake();
              // The largest stream window, with the connection window raised by the same amount,
              // so flow control never stops the client; only the peer's unread socket does.
              c.send (settings, 0, 0, setting (0x4, maxWindowSize));
              c.send (windowUpdate, 0, 0, windowIncrementPayload (maxWindowSize - defaultWindowSize));
              c.readFrame();   // the client's SETTINGS acknowledgement; then nothing more is read
              untilClientDone ([] { return true; });
          },
          "Failed to send DATA: the server read nothing for 300 ms" },
        { "grants no window, keeps pinging",
          [&] (PeerConnection& c)
          {
              c.handshake();
              // PINGs go out back to back until a send fails or the client has given up.
              untilClientDone ([&] { return c.send (ping, 0, 0, Bytes (8, 1)); });
          },
          "Failed to send DATA: the server granted no flow-control window for 300 ms" },
    };

    // 20,000,000 octets, far more than any window or socket buffer here can hold, so the send has
    // to stall.
    const auto request = patterned (20'000'000);

    for (const auto& c : cases)
    {
        clientDone = false;
        // Counted by the peer's script, so only the first connection stalls and the reconnect is
        // served normally.
        int connectionNumber = 0;
        RawHttp2Peer peer ([&] (PeerConnection& connection)
        {
            if (++connectionNumber == 1)
                return c.stall (connection);

            connection.handshake();

            while (const auto stream = connection.readRequest())
                connection.reply (*stream, ok);
        });

        Http2Client client ("127.0.0.1", peer.getPort());
        client.setSendStallLimit (stallLimitMs);
        ASSERT_TRUE (client.connect()) << c.name;

        const auto start = Clock::now();
        EXPECT_FALSE (client.unaryCall (path, request).has_value()) << c.name;
        // Measured only as a sanity bound; the error text, not the time, proves the stall limit
        // applied.
        const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
        clientDone = true;
        std::printf ("  %s: failed after %lld ms\n", c.name, static_cast<long long> (elapsedMs));

        EXPECT_EQ (client.getLastError(), c.error) << c.name;
        EXPECT_FALSE (client.isConnected()) << c.name;
        // Well under the 30 s during which the stalling peer holds its connection open.
        EXPECT_LT (elapsedMs, 30'000) << c.name;

        // The next call connects again.
        ASSERT_TRUE (client.connect()) << c.name;
        EXPECT_EQ (client.unaryCall (path, bytesOf ("small")), ok) << c.name;
    }
}

/** Peak resident memory of this process since the last reset, in kB. */
long peakResidentKb()
{
    // Reads the VmHWM line, of the form "VmHWM:   1234 kB"; stol skips the spaces and stops at "
    // kB". Gives -1 if no such line is found.
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stol (line.substr (6));

    return -1;
}

void resetPeakResident()
{
    // Writing 5 to clear_refs resets the peak resident size, so VmHWM then counts from now.
    std::ofstream ("/proc/self/clear_refs") << "5";
}

// One hostile reply, sent on the request's stream, with the exact error the client must give.
struct HostileCase
{
    const char* name;
    std::function<void (PeerConnection&, uint32_t stream)> respond;
    std::string error;
};

TEST (Http2ClientFlowControl, RefusesWhatAHostileServerSendsWithinBoundedMemory)
{
    // A header announcing 16,777,215 octets, then 1 MiB chunks, up to 480 MiB, until a send fails.
    const auto frameOf16MiB = [] (PeerConnection& c, uint32_t s)
    {
        const auto header = encodeFrameHeader ({ largestMaxFrameSize, data, 0, s });
        c.sendRaw (Bytes (header.begin(), header.end()));

        // Thirty such frames once made the client hold a gigabyte: keep sending while it listens.
        const Bytes chunk (1 << 20, 0x41);
        for (int i = 0; i < 30 * 16 && c.sendRaw (chunk); ++i) {}
    };

    const auto beyondTheWindow = [] (PeerConnection& c, uint32_t s)
    {
        // The message is whole after its first frame; what follows it earns no more window.
        auto payload = grpcFrame (ok);
        // 200,000 octets, sent in 16,384-octet frames, run past the 65,535-octet default window.
        payload.resize (200'000, 0x42);
        c.send (headers, endHeaders, s, responseHeaders());

        for (size_t offset = 0; offset < payload.size(); offset += defaultMaxFrameSize)
        {
            const auto end = std::min (payload.size(), offset + defaultMaxFrameSize);
            if (! c.send (data, 0, s, Bytes (payload.begin() + static_cast<long> (offset), payload.begin() + static_cast<long> (end))))
                break;
        }
    };

    // A gRPC prefix: flag octet 0, then a big-endian length of 2^30. Only the first 16,384 octets
    // follow, so the refusal must come from the declared length, which is above the
    // 16,777,216-octet cap.
    const auto aboveTheCap = [] (PeerConnection& c, uint32_t s)
    {
        const uint32_t claimed = 1u << 30;
        auto first = Bytes { 0, static_cast<uint8_t> (claimed >> 24), static_cast<uint8_t> (claimed >> 16),
                             static_cast<uint8_t> (claimed >> 8), static_cast<uint8_t> (claimed) };
        first.resize (defaultMaxFrameSize, 0x43);
        c.send (headers, endHeaders, s, responseHeaders());
        c.send (data, 0, s, first);
    };

    const auto headerBlockBomb = [] (PeerConnection& c, uint32_t s)
    {
        // One 4 kB table entry, then referenced by one-octet fields until the list would be
        // gigabytes long.
        Bytes block { 0x40, 0x01, 'x', 0x7f, 0xa1, 0x1e };   // literal with indexing: "x", 4,000 octets of value
        // 4,000 octets of value, one byte at a time, so the single table entry holds about 4 kB.
        block.resize (block.size() + 4000, 'y');
        c.send (headers, endHeaders, s, concat ({ responseHeaders(), block }));
        // 16,384 one-octet references on stream s + 2, a stream the client never opened. Each
        // reference would add the 4 kB entry, about 65 MB from this one frame.
        c.send (headers, endHeaders, s + 2, Bytes (defaultMaxFrameSize, 0xbe));   // index 62: the entry
    };

    const std::vector<HostileCase> cases {
        { "a 16 MiB frame", frameOf16MiB, "Server sent a frame of 16777215 octets, above the 16384 allowed" },
        { "DATA beyond the window", beyondTheWindow, "Server sent DATA beyond the receive window" },
        { "a message above the cap", aboveTheCap, "gRPC reply larger than the 16777216 octets allowed" },
        { "a header list that expands without end", headerBlockBomb, "Malformed header block from the server" },
    };

    for (const auto& c : cases)
    {
        RawHttp2Peer peer ([&] (PeerConnection& connection)
        {
            connection.handshake();

            if (const auto stream = connection.readRequest())
                c.respond (connection, *stream);

            while (connection.readFrame()) {}
        });

        Http2Client client ("127.0.0.1", peer.getPort());
        ASSERT_TRUE (client.connect()) << c.name;

        // The reset comes first, so the gain measured covers only this call.
        resetPeakResident();
        const auto before = peakResidentKb();
        EXPECT_FALSE (client.unaryCall (path, bytesOf ("request")).has_value()) << c.name;
        const auto peak = peakResidentKb();
        std::printf ("  %s: peak resident %ld kB (%+ld kB during the call)\n", c.name, peak, peak - before);

        EXPECT_EQ (client.getLastError(), c.error) << c.name;
        EXPECT_FALSE (client.isConnected()) << c.name;

        // Far from the gigabyte such a peer once cost; the cap itself is 16 MiB.
        EXPECT_LT (peak - before, 64 * 1024) << c.name;
    }
}

} // namespace
} // namespace vexlo::test

namespace vexlo::test
{
namespace
{

// Does nothing; the handler exists only so that SIGUSR1 interrupts blocking calls instead of
// ending the process.
extern "C" void ignoreSignal (int) {}

TEST (Http2ClientSignals, ASignalDuringACallDoesNotLoseTheConnection)
{
    // Host processes get signals (a child helper ending, a profiler): one that lands on the
    // calling thread interrupts its blocking receive, which is no reason to drop the call.
    struct sigaction action {};
    action.sa_handler = ignoreSignal;   // no SA_RESTART: receives are interrupted
    struct sigaction previous {};
    // The previous action is saved so it can be restored after the test.
    sigaction (SIGUSR1, &action, &previous);

    RawHttp2Peer peer ([] (PeerConnection& connection)
    {
        connection.handshake();

        while (const auto stream = connection.readRequest())
        {
            // Each reply is held 20 ms, so most signals arrive while the client is blocked waiting
            // for it.
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            connection.reply (*stream, bytesOf ("ok"));
        }
    });

    Http2Client client ("127.0.0.1", peer.getPort());
    ASSERT_TRUE (client.connect());

    // Signals are aimed at this thread, which makes the calls; a process-wide signal could land on
    // any thread.
    const auto caller = pthread_self();
    std::atomic<bool> calling { true };
    std::thread signaller ([&]
    {
        while (calling)
        {
            // One signal about every 3 ms, several within each 20 ms call.
            pthread_kill (caller, SIGUSR1);
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    });

    int answered = 0;

    // Twenty calls in a row on one connection; any call dropped by a signal would lower the count.
    for (int i = 0; i < 20; ++i)
        answered += client.unaryCall ("/ptsl.PTSL/SendGrpcRequest", bytesOf ("request")) == bytesOf ("ok") ? 1 : 0;

    calling = false;
    signaller.join();
    // Restored before the checks, so a failed assertion cannot leave the handler installed.
    sigaction (SIGUSR1, &previous, nullptr);

    EXPECT_EQ (answered, 20) << client.getLastError();
    // No call dropped the connection.
    EXPECT_TRUE (client.isConnected());
}

// A signal that interrupts a bounded wait must not start the wait's time over: each wait ends
// at its own bound, however often the calling thread is interrupted.
TEST (Http2ClientSignals, ASignalEverySecondDoesNotMoveABoundedWait)
{
    struct sigaction action {};
    action.sa_handler = ignoreSignal;
    struct sigaction previous {};
    sigaction (SIGUSR1, &action, &previous);

    constexpr int stallLimitMs = 3000;
    constexpr int connectBoundMs = 5000;   // the client's connect time-out
    // 1 MB, more than the 65,535-octet default window, so the send must wait for window or for a
    // reader.
    const auto request = patterned (1'000'000);

    std::atomic<bool> clientDone { false };
    // Holds the connection open until the client gives up, for at most 30 s.
    const auto holdUntilClientDone = [&] (PeerConnection&)
    {
        for (int i = 0; i < 3000 && ! clientDone; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    };

    struct Case
    {
        const char* name;
        RawHttp2Peer::Script peer;   // none: a connect to a full accept queue
        int boundMs;
    };

    const std::vector<Case> cases {
        { "connect to a service that takes no connection", nullptr, connectBoundMs },
        { "send to a server that stops reading",
          [&] (PeerConnection& c)
          {
              c.readClientHandshake();
              c.send (settings, 0, 0, setting (0x4, maxWindowSize));
              c.send (windowUpdate, 0, 0, windowIncrementPayload (maxWindowSize - defaultWindowSize));
              c.readFrame();
              holdUntilClientDone (c);
          },
          stallLimitMs },
        { "send to a server that grants no window", [] (PeerConnection& c) { c.handshake(); while (c.readFrame()) {} }, stallLimitMs },
    };

    for (const auto& c : cases)
    {
        clientDone = false;
        // Built for every case, but used only by the case without a peer.
        FullAcceptQueue busy;
        std::unique_ptr<RawHttp2Peer> peer;

        if (c.peer != nullptr)
            peer = std::make_unique<RawHttp2Peer> (c.peer);

        // The connect case points the client at the busy port.
        Http2Client client ("127.0.0.1", peer != nullptr ? peer->getPort() : busy.getPort());
        client.setSendStallLimit (stallLimitMs);

        // The send cases connect first, so their timed part is the call alone.
        if (peer != nullptr)
            ASSERT_TRUE (client.connect()) << c.name;

        // Signalled until well past where a wait that restarts its time-out would still run.
        const auto caller = pthread_self();
        std::atomic<bool> waiting { true };
        std::thread signaller ([&]
        {
            // Runs for up to twice the bound in 10 ms steps and signals every 100 steps, about
            // once a second. With a 3000 ms bound that is 600 steps and six signals.
            for (int i = 0; i < 2 * c.boundMs / 10 && waiting; ++i)
            {
                if (i % 100 == 0)
                    pthread_kill (caller, SIGUSR1);

                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
        });

        const auto started = std::chrono::steady_clock::now();
        // The connect case times connect itself; the send cases time unaryCall.
        const auto succeeded = peer != nullptr ? client.unaryCall ("/ptsl.PTSL/SendGrpcRequest", request).has_value()
                                               : client.connect();
        const auto elapsedMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count();

        // Stopping the signaller and freeing the peer before join, so neither outlives the case.
        waiting = false;
        clientDone = true;
        signaller.join();

        std::cout << c.name << ": failed after " << elapsedMs << " ms, bound " << c.boundMs << " ms\n";
        EXPECT_FALSE (succeeded) << c.name;
        // With a 3000 ms bound, a wait that restarted at each signal would last until about 8000
        // ms: the last signal at about 5000 ms plus a full 3000 ms. That exceeds the 5500 ms limit
        // here.
        EXPECT_GE (elapsedMs, c.boundMs - 50.0) << c.name;
        EXPECT_LT (elapsedMs, c.boundMs + 2500.0) << c.name;
    }

    // Restored once every case has finished.
    sigaction (SIGUSR1, &previous, nullptr);
}

} // namespace
} // namespace vexlo::test
