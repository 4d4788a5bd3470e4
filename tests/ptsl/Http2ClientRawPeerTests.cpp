#include "RawHttp2Peer.h"

#include "daw/http2/HpackLiteral.h"
#include "daw/http2/Http2Client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

namespace vexlo::test
{
namespace
{

using namespace http2;
using Bytes = std::vector<uint8_t>;

// Every unaryCall in this file sends request to this path, and scripts that answer successfully
// reply with ok.
const std::string path = "/ptsl.PTSL/SendGrpcRequest";
const Bytes request = bytesOf ("request");
const Bytes ok = bytesOf ("ok");

// Reads and discards frames until readFrame yields nothing, so the script stays alive, and its
// connection stays open, for as long as the client keeps sending.
void drainUntilClosed (PeerConnection& connection)
{
    while (connection.readFrame()) {}
}

// Packs the last stream id and then the error code, each as four big-endian octets. For example,
// goAwayPayload (1, 0) gives {0,0,0,1, 0,0,0,0}.
Bytes goAwayPayload (uint32_t lastStreamId, uint32_t errorCode)
{
    return { static_cast<uint8_t> (lastStreamId >> 24), static_cast<uint8_t> (lastStreamId >> 16),
             static_cast<uint8_t> (lastStreamId >> 8), static_cast<uint8_t> (lastStreamId),
             static_cast<uint8_t> (errorCode >> 24), static_cast<uint8_t> (errorCode >> 16),
             static_cast<uint8_t> (errorCode >> 8), static_cast<uint8_t> (errorCode) };
}

// Returns the first frame whose type matches and whose flags equal the given flags exactly, or
// nullptr. The pointer is into the vector, so the vector must outlive its use.
const Frame* findFrame (const std::vector<Frame>& frames, uint8_t type, uint8_t flags)
{
    for (const auto& frame : frames)
        if (frame.type == type && frame.flags == flags)
            return &frame;

    return nullptr;
}

TEST (Http2ClientRawPeer, SendsTheHandshakeAndOneCallExactly)
{
    // The client's connection preface is read as 24 raw octets, not as a frame.
    Bytes preface (24);
    RawHttp2Peer peer ([&] (PeerConnection& connection)
    {
        connection.readExact (preface.data(), preface.size());
        connection.readFrame();   // SETTINGS
        connection.readFrame();   // WINDOW_UPDATE
        // The server's SETTINGS go out only after the client's SETTINGS and WINDOW_UPDATE have
        // been read. A client that waited for the server before sending its own frames would stall
        // here.
        connection.send (settings, 0, 0, { 0x00, 0x04, 0x00, 0x01, 0x00, 0x00 });

        if (const auto stream = connection.readRequest())
            connection.reply (*stream, ok);

        drainUntilClosed (connection);
    });

    {
        // Scoped so the client is gone before waitForConnections; its closing connection is what
        // ends drainUntilClosed in the script.
        Http2Client client ("127.0.0.1", peer.getPort());
        ASSERT_TRUE (client.connect());
        EXPECT_TRUE (client.isConnected());
        EXPECT_EQ (client.unaryCall (path, request), ok);
        EXPECT_EQ (client.getLastError(), "");
    }

    peer.waitForConnections (1);
    const auto frames = peer.framesReceived();
    // Exactly five frames: nothing else is sent during the call, and nothing is sent when the
    // client closes.
    ASSERT_EQ (frames.size(), 5u);

    // Six literal fields without indexing, new names, no Huffman coding, pseudo-headers first,
    // as the server's decoder must receive them.
    const auto authority = "127.0.0.1:" + std::to_string (peer.getPort());
    // Every field is encoded as a literal without indexing with a new name (0x00), then a
    // one-octet length with the Huffman bit clear, the name, a one-octet length, and the value.
    Bytes expectedHeaderBlock;

    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>> {
             { ":method", "POST" }, { ":scheme", "http" }, { ":path", path }, { ":authority", authority },
             { "content-type", "application/grpc" }, { "te", "trailers" } })
    {
        expectedHeaderBlock.push_back (0x00);
        expectedHeaderBlock.push_back (static_cast<uint8_t> (name.size()));
        expectedHeaderBlock.insert (expectedHeaderBlock.end(), name.begin(), name.end());
        expectedHeaderBlock.push_back (static_cast<uint8_t> (value.size()));
        expectedHeaderBlock.insert (expectedHeaderBlock.end(), value.begin(), value.end());
    }

    EXPECT_EQ (std::string (preface.begin(), preface.end()), std::string ("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"));

    // The expected order is the client's SETTINGS and WINDOW_UPDATE, its acknowledgement of the
    // server's SETTINGS, then the call on stream 1. END_STREAM rides on the DATA frame, not on
    // HEADERS.
    const std::vector<std::tuple<uint8_t, uint8_t, uint32_t, Bytes>> expected {
        { settings, 0, 0, { 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x10, 0x00, 0x00 } },
        { windowUpdate, 0, 0, { 0x7F, 0xFF, 0x00, 0x00 } },
        { settings, ack, 0, {} },
        { headers, endHeaders, 1, expectedHeaderBlock },
        { data, endStream, 1, grpcFrame (request) },
    };

    // The index streamed into each expectation names the frame that differs.
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& [type, flags, stream, payload] = expected[i];
        EXPECT_EQ (frames[i].type, type) << i;
        EXPECT_EQ (frames[i].flags, flags) << i;
        EXPECT_EQ (frames[i].streamId, stream) << i;
        EXPECT_EQ (frames[i].payload, payload) << i;
    }
}

TEST (Http2ClientRawPeer, HeaderBlockIsSixLiteralFieldsWithoutHuffman)
{
    const auto block = buildHeaderBlock ("/p", "h:1");
    // Only the first field is checked by position; the full order was checked in the handshake
    // test.
    const Bytes expected { 0x00, 7, ':', 'm', 'e', 't', 'h', 'o', 'd', 4, 'P', 'O', 'S', 'T' };
    ASSERT_GE (block.size(), expected.size());
    EXPECT_EQ (Bytes (block.begin(), block.begin() + static_cast<long> (expected.size())), expected);

    const std::string text (block.begin(), block.end());
    // "\x10" is split from "application/grpc" because a hex escape would otherwise also consume
    // the 'a'. These fields are looked for anywhere in the block, not in order.
    for (const auto* field : { ":scheme\x04http", ":path\x02/p", ":authority\x03h:1", "content-type\x10" "application/grpc", "te\x08trailers" })
        EXPECT_NE (text.find (field), std::string::npos) << field;

    // HPACK integers with a 7-bit prefix. Values below 127 fit in one octet. 127 fills the prefix,
    // giving 0x7F and then a remainder of 0. For 200 the remainder is 73 (0x49). For 300 the
    // remainder is 173: its low seven bits, 45, with the continuation bit set give 0xAD, and 173
    // >> 7 gives the final 1.
    const std::vector<std::pair<size_t, Bytes>> lengths {
        { 26, { 0x1A } }, { 126, { 0x7E } }, { 127, { 0x7F, 0x00 } }, { 200, { 0x7F, 0x49 } }, { 300, { 0x7F, 0xAD, 0x01 } },
    };

    for (const auto& [length, octets] : lengths)
    {
        Bytes out;
        appendHpackLength (out, length);
        EXPECT_EQ (out, octets) << length;
    }
}

TEST (Http2ClientRawPeer, NumbersStreamsPerConnection)
{
    RawHttp2Peer peer ([] (PeerConnection& connection)
    {
        connection.handshake();

        // Each reply carries its own stream id as text, so the client sees which stream answered.
        while (const auto stream = connection.readRequest())
            connection.reply (*stream, bytesOf (std::to_string (*stream)));
    });

    {
        Http2Client client ("127.0.0.1", peer.getPort());
        ASSERT_TRUE (client.connect());

        // Client streams are odd and rise by two on one connection.
        for (const auto* expected : { "1", "3", "5" })
            EXPECT_EQ (client.unaryCall (path, request), bytesOf (expected));

        // Calling connect on a connected client opens a new connection, where numbering starts
        // again at 1. The peer therefore sees two connections.
        ASSERT_TRUE (client.connect());
        EXPECT_EQ (client.unaryCall (path, request), bytesOf ("1"));
    }

    peer.waitForConnections (2);
}

TEST (Http2ClientRawPeer, WaitsAtMostTenFramesForTheServerSettings)
{
    // 0 and 9 earlier frames put the server SETTINGS within the first ten frames; 10 makes it the
    // eleventh, past the client's limit.
    for (const auto framesBefore : { 0, 9, 10 })
    {
        RawHttp2Peer peer ([&] (PeerConnection& connection)
        {
            connection.readClientHandshake();

            // Even i sends a connection WINDOW_UPDATE and odd i sends a SETTINGS acknowledgement,
            // so none of these frames is the server's own SETTINGS.
            for (int i = 0; i < framesBefore; ++i)
                connection.send (i % 2 == 0 ? windowUpdate : settings, i % 2 == 0 ? 0 : ack, 0,
                                 i % 2 == 0 ? windowIncrementPayload (1) : Bytes {});

            connection.send (settings, 0, 0, {});
            drainUntilClosed (connection);
        });

        Http2Client client ("127.0.0.1", peer.getPort());
        // For example, with framesBefore 9 the SETTINGS arrives as the tenth frame and connect
        // succeeds; with 10 it does not.
        const bool shouldConnect = framesBefore < 10;
        EXPECT_EQ (client.connect(), shouldConnect) << framesBefore;
        EXPECT_EQ (client.isConnected(), shouldConnect) << framesBefore;
        EXPECT_EQ (client.getLastError(), shouldConnect ? "" : "Failed to receive server SETTINGS") << framesBefore;
    }
}

TEST (Http2ClientRawPeer, HandshakeFailures)
{
    // Three different ways the handshake can end without a server SETTINGS, all reported with the
    // same text.
    const std::vector<std::pair<const char*, RawHttp2Peer::Script>> cases {
        { "GOAWAY instead of SETTINGS", [] (PeerConnection& c) { c.readClientHandshake(); c.send (goAway, 0, 0, Bytes (8)); drainUntilClosed (c); } },
        { "connection closed", [] (PeerConnection& c) { c.readClientHandshake(); } },
        { "connection reset", [] (PeerConnection& c) { c.readClientHandshake(); c.abort(); } },
    };

    for (const auto& [name, script] : cases)
    {
        RawHttp2Peer peer (script);
        Http2Client client ("127.0.0.1", peer.getPort());
        EXPECT_FALSE (client.connect()) << name;
        EXPECT_FALSE (client.isConnected()) << name;
        EXPECT_EQ (client.getLastError(), "Failed to receive server SETTINGS") << name;
    }
}

TEST (Http2ClientRawPeer, ReportsARefusedConnection)
{
    // A port that was just free: bound, never listened on, then released.
    const int probe = ::socket (AF_INET, SOCK_STREAM, 0);
    // Zeroing the address leaves sin_port at 0, so bind lets the system choose a free port, which
    // getsockname then reads back.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t size = sizeof (address);
    ::bind (probe, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    ::getsockname (probe, reinterpret_cast<sockaddr*> (&address), &size);
    // The port is converted from network order before it is used in the client and in the expected
    // text.
    const int port = ntohs (address.sin_port);
    ::close (probe);

    Http2Client client ("127.0.0.1", port);
    EXPECT_FALSE (client.connect());
    // The failure text names the host and the port the client tried.
    EXPECT_EQ (client.getLastError(), "TCP connect failed to 127.0.0.1:" + std::to_string (port));

    // A call on a client that never connected fails at once and reports nothing new.
    EXPECT_FALSE (client.unaryCall (path, request).has_value());
    // The text is unchanged: the second failure writes no new error.
    EXPECT_EQ (client.getLastError(), "TCP connect failed to 127.0.0.1:" + std::to_string (port));
}

// One scripted first reply and what the client must report about it.
struct ReplyCase
{
    // Streamed into each expectation so that a failure names its case.
    const char* name;
    // Answers the first request, given its stream id; after it returns, the script serves later
    // calls with "next".
    std::function<void (PeerConnection&, uint32_t stream)> respond;
    // What the first unaryCall must return; nullopt when the call fails.
    std::optional<Bytes> message;
    // getLastError after the call; empty when the call sets no error.
    std::string error;
    // Expected isConnected after the call. It also decides whether the second call gets "next" or
    // fails.
    bool stillConnected;
};

/** Each case's peer answers the first call as scripted, then answers "next" to every call. */
void expectReplies (const std::vector<ReplyCase>& cases)
{
    // Each case gets a fresh peer and client, so no case sees another's connection.
    for (const auto& c : cases)
    {
        // The script captures c by reference; c lives in cases and outlives this iteration's peer.
        RawHttp2Peer peer ([&] (PeerConnection& connection)
        {
            connection.handshake();

            // Only the first request goes to the case's respond; a script that returns without
            // replying leaves the client to decide.
            if (const auto stream = connection.readRequest())
                c.respond (connection, *stream);

            // A connection that survived the call serves the next one.
            while (const auto stream = connection.readRequest())
                connection.reply (*stream, bytesOf ("next"));
        });

        // Declared after the peer, so the client is destroyed first at the end of each iteration.
        Http2Client client ("127.0.0.1", peer.getPort());
        // Within a helper returning void, a failed ASSERT returns from expectReplies, so the
        // remaining cases do not run.
        ASSERT_TRUE (client.connect()) << c.name;
        EXPECT_EQ (client.unaryCall (path, request), c.message) << c.name;
        EXPECT_EQ (client.getLastError(), c.error) << c.name;
        EXPECT_EQ (client.isConnected(), c.stillConnected) << c.name;

        // A broken connection fails every call at once and keeps the text of its failure.
        EXPECT_EQ (client.unaryCall (path, request), c.stillConnected ? std::optional (bytesOf ("next")) : std::nullopt) << c.name;
        // The error from the first call survives the second call, whether that call succeeds or
        // fails.
        EXPECT_EQ (client.getLastError(), c.error) << c.name;
    }
}

TEST (Http2ClientRawPeer, ReadsRepliesFrameByFrame)
{
    // Two complete gRPC messages back to back in one buffer; only the first should be returned.
    const auto twoMessages = [] { auto both = grpcFrame (bytesOf ("first")); const auto second = grpcFrame (bytesOf ("second")); both.insert (both.end(), second.begin(), second.end()); return both; }();
    // Drops the last two octets, so the message's declared length exceeds the octets present by
    // two.
    const auto shortBy = [] { auto frame = grpcFrame (bytesOf ("abcdef")); frame.resize (frame.size() - 2); return frame; }();

    const std::vector<ReplyCase> cases {
        { "reply split over many DATA frames",
          [] (PeerConnection& c, uint32_t s)
          {
              // The whole gRPC frame, a 5-octet prefix plus 12 octets of text, goes out one octet
              // per DATA frame: 17 frames the client must join.
              const auto whole = grpcFrame (bytesOf ("joined reply"));
              c.send (headers, endHeaders, s, responseHeaders());
              for (size_t i = 0; i < whole.size(); ++i)
                  c.send (data, 0, s, { whole[i] });
              c.send (headers, endHeaders | endStream, s, trailers (0));
          },
          bytesOf ("joined reply"), "", true },
        { "two messages yield the first",
          [&] (PeerConnection& c, uint32_t s)
          {
              c.send (headers, endHeaders, s, responseHeaders());
              c.send (data, 0, s, twoMessages);
              c.send (headers, endHeaders | endStream, s, trailers (0));
          },
          bytesOf ("first"), "", true },
        { "padding removed from DATA",
          [] (PeerConnection& c, uint32_t s)
          {
              // The first octet is the pad length, 3. It is followed by the message and three
              // padding octets, all of which the client must strip under the PADDED flag.
              auto payload = Bytes { 3 };
              const auto message = grpcFrame (ok);
              payload.insert (payload.end(), message.begin(), message.end());
              payload.insert (payload.end(), { 0, 0, 0 });
              c.send (headers, endHeaders, s, responseHeaders());
              c.send (data, padded, s, payload);
              c.send (headers, endHeaders | endStream, s, trailers (0));
          },
          ok, "", true },
        { "padding and priority fields removed from HEADERS",
          [] (PeerConnection& c, uint32_t s)
          {
              c.send (headers, endHeaders, s, responseHeaders());
              c.send (data, 0, s, grpcFrame (ok));
              // With PADDED and PRIORITY set, the block is preceded by a pad length of 2 and five
              // priority octets, and followed by two padding octets.
              c.send (headers, padded | priorityFlag | endHeaders | endStream, s,
                      concat ({ { 2 }, Bytes (5, 0), trailers (0), { 0, 0 } }));
          },
          ok, "", true },
        { "frames of other streams ignored",
          [] (PeerConnection& c, uint32_t s)
          {
              // DATA and RST_STREAM on streams that are not the call's, then a WINDOW_UPDATE on
              // the call's stream; none of these should end or answer the call.
              c.send (data, endStream, s + 2, grpcFrame (bytesOf ("not mine")));
              c.send (rstStream, 0, s + 4, Bytes (4));
              c.send (windowUpdate, 0, s, windowIncrementPayload (100));
              c.reply (s, ok);
          },
          ok, "", true },
        { "SETTINGS during the call",
          [] (PeerConnection& c, uint32_t s) { c.send (settings, 0, 0, {}); c.send (settings, ack, 0, {}); c.reply (s, ok); },
          ok, "", true },
        { "trailers only, status 0",
          [] (PeerConnection& c, uint32_t s) { c.send (headers, endHeaders | endStream, s, concat ({ responseHeaders(), trailers (0) })); },
          std::nullopt, "No gRPC response data", true },
        { "fewer than five octets of DATA",
          [] (PeerConnection& c, uint32_t s)
          {
              c.send (headers, endHeaders, s, responseHeaders());
              // Four octets cannot hold the 5-octet gRPC prefix, so there is no message.
              c.send (data, 0, s, { 0, 0, 0, 1 });
              c.send (headers, endHeaders | endStream, s, trailers (0));
          },
          std::nullopt, "No gRPC response data", true },
        { "a hundred frames of the call's stream without data",
          [] (PeerConnection& c, uint32_t s) { for (int i = 0; i < 100; ++i) c.send (windowUpdate, 0, s, windowIncrementPayload (1)); },
          std::nullopt, "No gRPC response data", true },
        { "frames of the connection do not count against the reply",
          [] (PeerConnection& c, uint32_t s)
          {
              // 900 frames on stream 0 (PING, WINDOW_UPDATE, SETTINGS) come before the DATA.
              // Unlike the hundred stream frames above, they must not exhaust the client's
              // patience.
              c.send (headers, endHeaders, s, responseHeaders());
              for (int i = 0; i < 300; ++i)
              {
                  c.send (ping, 0, 0, Bytes (8, static_cast<uint8_t> (i)));
                  c.send (windowUpdate, 0, 0, windowIncrementPayload (1));
                  c.send (settings, 0, 0, {});
              }
              c.send (data, 0, s, grpcFrame (ok));
              c.send (headers, endHeaders | endStream, s, trailers (0));
          },
          ok, "", true },
        { "declared length longer than the data",
          [&] (PeerConnection& c, uint32_t s)
          {
              c.send (headers, endHeaders, s, responseHeaders());
              // The message is incomplete even though the stream then ends normally with status 0.
              c.send (data, 0, s, shortBy);
              c.send (headers, endHeaders | endStream, s, trailers (0));
          },
          std::nullopt, "Incomplete gRPC message", true },
        { "RST_STREAM",
          [] (PeerConnection& c, uint32_t s) { c.send (rstStream, 0, s, { 0, 0, 0, 8 }); },
          std::nullopt, "Stream reset", true },
        { "GOAWAY below the call's stream, again after the one retry",
          [] (PeerConnection& c, uint32_t) { c.send (goAway, 0, 0, Bytes (8)); },
          std::nullopt, "Server sent GOAWAY", false },
        { "GOAWAY with an error code, covering the call",
          [] (PeerConnection& c, uint32_t s) { c.send (goAway, 0, 0, goAwayPayload (s, 2)); c.reply (s, ok); },
          std::nullopt, "Server sent GOAWAY", false },
        { "graceful GOAWAY: the covered call is answered, the connection then closed",
          [] (PeerConnection& c, uint32_t s)
          {
              // The first GOAWAY names maxWindowSize as last stream id and the second narrows it
              // to s. The call is answered with ok, yet the error text is set and the connection
              // is given up.
              c.send (goAway, 0, 0, goAwayPayload (maxWindowSize, 0));
              c.send (ping, 0, 0, Bytes (8, 7));
              c.send (goAway, 0, 0, goAwayPayload (s, 0));
              c.reply (s, ok);
          },
          ok, "Server sent GOAWAY", false },
        { "a message, then grpc-status 13",
          [] (PeerConnection& c, uint32_t s)
          {
              c.send (headers, endHeaders, s, responseHeaders());
              c.send (data, 0, s, grpcFrame (ok));
              // The message before the failing status is discarded. %3A in grpc-message is
              // percent-decoded into the ':' seen in the expected text.
              c.send (headers, endHeaders | endStream, s, trailers (13, "internal%3A disk full"));
          },
          std::nullopt, "gRPC status 13: internal: disk full", true },
        { "trailers-only error keeps its grpc-message",
          [] (PeerConnection& c, uint32_t s) { c.send (headers, endHeaders | endStream, s, concat ({ responseHeaders(), trailers (14, "unavailable") })); },
          std::nullopt, "gRPC status 14: unavailable", true },
        { "trailers split over CONTINUATION frames",
          [] (PeerConnection& c, uint32_t s)
          {
              // A 300-octet grpc-message makes the block long enough to split.
              const auto block = trailers (0, std::string (300, 'm'));
              c.send (headers, endHeaders, s, responseHeaders());
              c.send (data, 0, s, grpcFrame (ok));
              // END_STREAM rides on the HEADERS frame, while END_HEADERS appears only on the last
              // CONTINUATION. The pieces are 10 octets, 190 octets, and the rest.
              c.send (headers, endStream, s, Bytes (block.begin(), block.begin() + 10));
              c.send (continuation, 0, s, Bytes (block.begin() + 10, block.begin() + 200));
              c.send (continuation, endHeaders, s, Bytes (block.begin() + 200, block.end()));
          },
          ok, "", true },
        { "30 KB of trailers in a HEADERS frame and 150 CONTINUATION frames",
          [] (PeerConnection& c, uint32_t s)
          {
              // A valid block: grpc-status 0 and one long custom trailer, as a server may send.
              auto block = trailers (0);
              appendLiteralHeader (block, "x-detail", std::string (30000, 'd'));
              // size / 151 + 1 is larger than size / 151, so at most 151 pieces cover the block:
              // one HEADERS and at most 150 CONTINUATION frames.
              const auto piece = block.size() / 151 + 1;
              c.send (headers, endHeaders, s, responseHeaders());
              c.send (data, 0, s, grpcFrame (ok));

              for (size_t offset = 0, frame = 0; offset < block.size(); offset += piece, ++frame)
              {
                  const auto end = std::min (block.size(), offset + piece);
                  // Only the piece that reaches the end of the block carries END_HEADERS.
                  const auto last = end == block.size();
                  const Bytes part (block.begin() + static_cast<std::ptrdiff_t> (offset), block.begin() + static_cast<std::ptrdiff_t> (end));

                  // The first piece goes in HEADERS with END_STREAM but without END_HEADERS, as in
                  // the smaller split above.
                  if (frame == 0)
                      c.send (headers, endStream, s, part);
                  else
                      c.send (continuation, last ? endHeaders : 0, s, part);
              }
          },
          ok, "", true },
        { "a grpc-message with %00 and octets that are not UTF-8",
          [] (PeerConnection& c, uint32_t s)
          {
              // %00, each of the two invalid octets, and the dangling %C3 each become the same
              // three-octet replacement sequence in the expected text; the valid two-octet
              // character is kept.
              c.send (headers, endHeaders | endStream, s, concat ({ responseHeaders(), trailers (13, "disk%00full \xff\xfe caf\xc3\xa9 %C3") }));
          },
          std::nullopt, "gRPC status 13: disk\xef\xbf\xbd" "full \xef\xbf\xbd\xef\xbf\xbd caf\xc3\xa9 \xef\xbf\xbd", true },
        { "Huffman-coded trailers",
          [] (PeerConnection& c, uint32_t s)
          {
              c.send (headers, endHeaders, s, responseHeaders());
              c.send (data, 0, s, grpcFrame (ok));
              // "grpc-status" and "13", both Huffman-coded, the field added to the table.
              c.send (headers, endHeaders | endStream, s, { 0x40, 0x88, 0x9a, 0xca, 0xc8, 0xb2, 0x12, 0x34, 0xda, 0x8f, 0x82, 0x0b, 0x3f });
          },
          std::nullopt, "gRPC status 13", true },
        { "connection closed mid-reply",
          [] (PeerConnection& c, uint32_t s) { c.send (headers, endHeaders, s, responseHeaders()); c.send (data, 0, s, { 0, 0, 0 }); c.abort(); },
          std::nullopt, "Failed to read frame", false },
        { "frame cut short",
          [] (PeerConnection& c, uint32_t s) { const auto h = encodeFrameHeader ({ 20, data, 0, s }); Bytes cut (h.begin(), h.end()); cut.insert (cut.end(), { 0, 0, 0 }); c.sendRaw (cut); c.abort(); },
          std::nullopt, "Failed to read frame", false },
        { "padding longer than the frame",
          [] (PeerConnection& c, uint32_t s) { c.send (data, padded | endStream, s, { 9, 1, 2 }); },
          std::nullopt, "Failed to read frame", false },
        { "a stream WINDOW_UPDATE past the largest window",
          [] (PeerConnection& c, uint32_t s) { c.send (windowUpdate, 0, s, windowIncrementPayload (maxWindowSize)); c.reply (s, ok); },
          std::nullopt, "Malformed WINDOW_UPDATE from the server", false },
        { "a stream WINDOW_UPDATE of the wrong length",
          [] (PeerConnection& c, uint32_t s) { c.send (windowUpdate, 0, s, { 0, 0, 1 }); c.reply (s, ok); },
          std::nullopt, "Malformed frame from the server", false },
    };

    expectReplies (cases);
}

// Replies that a gRPC client must not take for success: each fails the call with a text that
// names what came, and the connection serves the next call.
TEST (Http2ClientRawPeer, RepliesThatAreNotASuccessfulGrpcReplyFail)
{
    // Builds a response header block with :status and, when type is not empty, a content-type
    // field.
    const auto headerBlock = [] (const std::string& status, const std::string& type)
    {
        Bytes block;
        appendLiteralHeader (block, ":status", status);

        if (! type.empty())
            appendLiteralHeader (block, "content-type", type);

        return block;
    };

    // Returns a script that sends the headers and the body. Without trailers, the DATA frame
    // itself carries END_STREAM. The closure copies its arguments because it outlives this call
    // inside the case table.
    const auto answer = [] (Bytes headerFields, Bytes body, std::optional<Bytes> trailerFields)
    {
        return [=] (PeerConnection& c, uint32_t s)
        {
            c.send (headers, endHeaders, s, headerFields);
            c.send (data, trailerFields ? 0 : endStream, s, body);

            if (trailerFields)
                c.send (headers, endHeaders | endStream, s, *trailerFields);
        };
    };

    auto compressed = grpcFrame (ok);
    // Setting the first octet of the gRPC prefix marks the message as compressed.
    compressed[0] = 1;

    // A trailer block with grpc-message but no grpc-status.
    Bytes noStatus;
    appendLiteralHeader (noStatus, "grpc-message", "done");

    const std::vector<ReplyCase> cases {
        { "compressed flag set", answer (responseHeaders(), compressed, trailers (0)),
          std::nullopt, "Compressed gRPC reply, but no message encoding was offered", true },
        { "trailers without grpc-status", answer (responseHeaders(), grpcFrame (ok), noStatus),
          std::nullopt, "gRPC trailers without grpc-status", true },
        { "DATA with END_STREAM, no trailers", answer (responseHeaders(), grpcFrame (ok), std::nullopt),
          std::nullopt, "gRPC reply ended without trailers", true },
        { "a complete message, a hundred PINGs, then grpc-status 13",
          [] (PeerConnection& c, uint32_t s)
          {
              c.send (headers, endHeaders, s, responseHeaders());
              c.send (data, 0, s, grpcFrame (ok));
              // PINGs are connection frames, so these do not count against the reply; the call
              // still fails on the status after its message.
              for (int i = 0; i < 100; ++i)
                  c.send (ping, 0, 0, Bytes (8, 1));
              c.send (headers, endHeaders | endStream, s, trailers (13, "bounce failed"));
          },
          std::nullopt, "gRPC status 13: bounce failed", true },
        { "a complete message, then a hundred frames of its stream and no end",
          [] (PeerConnection& c, uint32_t s)
          {
              c.send (headers, endHeaders, s, responseHeaders());
              c.send (data, 0, s, grpcFrame (ok));
              // Unlike the earlier case with no DATA, a message has arrived here, so the failure
              // text reports an unended reply instead.
              for (int i = 0; i < 100; ++i)
                  c.send (windowUpdate, 0, s, windowIncrementPayload (1));
          },
          std::nullopt, "gRPC reply not ended after 100 frames without data", true },
        { "HTTP 503 with a text body", answer (headerBlock ("503", "text/plain"), bytesOf ("Service Unavailable"), std::nullopt),
          std::nullopt, "HTTP status 503 (text/plain) instead of a gRPC reply", true },
        { "HTTP 200 with an HTML body", answer (headerBlock ("200", "text/html"), bytesOf ("<html></html>"), std::nullopt),
          std::nullopt, "Not a gRPC reply: content-type text/html", true },
        { "HTTP 200 without a content type", answer (headerBlock ("200", ""), grpcFrame (ok), trailers (0)),
          std::nullopt, "Not a gRPC reply: no content-type", true },
        { "DATA before the response headers",
          [] (PeerConnection& c, uint32_t s) { c.send (data, 0, s, grpcFrame (ok)); c.send (headers, endHeaders | endStream, s, trailers (0)); },
          std::nullopt, "gRPC reply DATA before its headers", true },
        { "an informational block, then the reply",
          [&] (PeerConnection& c, uint32_t s) { c.send (headers, endHeaders, s, headerBlock ("100", "")); c.reply (s, ok); },
          ok, "", true },
        { "a gRPC content type in capitals",
          answer (headerBlock ("200", "APPLICATION/GRPC"), grpcFrame (ok), trailers (0)),
          ok, "", true },
        { "a gRPC content type with a suffix",
          answer (headerBlock ("200", "application/grpc+proto"), grpcFrame (ok), trailers (0)),
          ok, "", true },
    };

    expectReplies (cases);
}

TEST (Http2ClientRawPeer, AnswersPingWithTheSameOctets)
{
    const Bytes opaque { 1, 2, 3, 4, 5, 6, 7, 8 };

    RawHttp2Peer peer ([&] (PeerConnection& connection)
    {
        connection.handshake();

        if (const auto stream = connection.readRequest())
        {
            // The client must echo these eight octets in a PING with the acknowledgement flag.
            connection.send (ping, 0, 0, opaque);
            connection.send (ping, ack, 0, Bytes (8, 9));   // an acknowledgement is not answered
            connection.reply (*stream, ok);
        }

        drainUntilClosed (connection);
    });

    {
        Http2Client client ("127.0.0.1", peer.getPort());
        ASSERT_TRUE (client.connect());
        EXPECT_EQ (client.unaryCall (path, request), ok);
    }

    peer.waitForConnections (1);
    const auto frames = peer.framesReceived();
    const auto* pingAck = findFrame (frames, ping, ack);
    ASSERT_NE (pingAck, nullptr);
    EXPECT_EQ (pingAck->streamId, 0u);
    EXPECT_EQ (pingAck->payload, opaque);
    // Exactly one PING arrives: the client's acknowledgement. The client neither answers the
    // acknowledged PING nor sends a PING of its own.
    EXPECT_EQ (std::count_if (frames.begin(), frames.end(), [] (const Frame& f) { return f.type == ping; }), 1);
}

TEST (Http2ClientRawPeer, ReconnectsAfterAFailedRead)
{
    int connectionNumber = 0;
    RawHttp2Peer peer ([&] (PeerConnection& connection)
    {
        connection.handshake();

        // Only the first connection drops its request; later connections serve every call.
        if (++connectionNumber == 1)
        {
            connection.readRequest();
            return;   // closes without a reply
        }

        while (const auto stream = connection.readRequest())
            connection.reply (*stream, bytesOf (std::to_string (*stream)));
    });

    Http2Client client ("127.0.0.1", peer.getPort());
    ASSERT_TRUE (client.connect());
    // The first connection closes after reading the request, so the call's read fails.
    EXPECT_FALSE (client.unaryCall (path, request).has_value());
    EXPECT_EQ (client.getLastError(), "Failed to read frame");

    // A new connection starts at stream 1 again, so the reply is "1".
    ASSERT_TRUE (client.connect());
    EXPECT_EQ (client.unaryCall (path, request), bytesOf ("1"));
    EXPECT_EQ (client.getLastError(), "Failed to read frame");   // a success does not clear it
}

// What a server does to a connection while no call is open. The next call reads it before it
// sends anything, and goes out on a new connection when the old one can take no new stream.
TEST (Http2ClientRawPeer, ReplacesAConnectionLostBetweenCalls)
{
    struct Case
    {
        const char* name;
        std::function<void (PeerConnection&)> betweenCalls;   // on the first connection, after its first call
        std::string secondReply;                             // "connection:stream" of the second call
        std::string error;                                   // lastError afterwards
    };

    // "2:1" means the second call went out as stream 1 of a second connection. "1:3" means it
    // stayed on the first connection as its second stream.
    const std::vector<Case> cases {
        { "closed", [] (PeerConnection& c) { c.close(); }, "2:1", "Server closed the connection" },
        { "reset", [] (PeerConnection& c) { c.abort(); }, "2:1", "Server closed the connection" },
        { "graceful GOAWAY, connection left open", [] (PeerConnection& c) { c.send (goAway, 0, 0, goAwayPayload (1, 0)); },
          "2:1", "Server sent GOAWAY" },
        { "PING, SETTINGS and the end of an earlier reply: the connection serves on",
          [] (PeerConnection& c)
          {
              c.send (ping, 0, 0, Bytes (8, 3));
              c.send (settings, 0, 0, { 0x00, 0x04, 0x00, 0x01, 0x00, 0x00 });
              // DATA and trailers for stream 1, which has already been answered; these arrive on a
              // connection that keeps serving.
              c.send (data, endStream, 1, Bytes (100, 0));
              c.send (headers, endHeaders | endStream, 1, trailers (0));
          },
          "1:3", "" },
    };

    for (const auto& c : cases)
    {
        // Counted and signalled across the script and the test body: each connection takes its own
        // number, and acted tells the test when betweenCalls has run.
        std::atomic<int> connections { 0 };
        std::promise<void> acted;

        RawHttp2Peer peer ([&] (PeerConnection& connection)
        {
            const auto number = ++connections;
            connection.handshake();

            while (const auto stream = connection.readRequest())
            {
                connection.reply (*stream, bytesOf (std::to_string (number) + ":" + std::to_string (*stream)));

                // Runs once, on the first connection after its first reply, so set_value is called
                // only once per case.
                if (number == 1 && *stream == 1)
                {
                    c.betweenCalls (connection);
                    acted.set_value();
                }
            }
        });

        Http2Client client ("127.0.0.1", peer.getPort());
        ASSERT_TRUE (client.connect()) << c.name;
        EXPECT_EQ (client.unaryCall (path, request), bytesOf ("1:1")) << c.name;
        // The second call must not start before the peer has acted on the connection.
        acted.get_future().wait();

        // Idle for a moment, as between two commands: what the peer did has arrived.
        std::this_thread::sleep_for (std::chrono::milliseconds (200));

        EXPECT_EQ (client.unaryCall (path, request), bytesOf (c.secondReply)) << c.name;
        EXPECT_EQ (client.getLastError(), c.error) << c.name;
        // In every case the client ends up connected, whether it replaced the connection or kept
        // it.
        EXPECT_TRUE (client.isConnected()) << c.name;
    }

    // The PING that came between the calls was answered before the second call went out.
    RawHttp2Peer peer ([] (PeerConnection& connection)
    {
        connection.handshake();
        connection.send (ping, 0, 0, Bytes (8, 5));
        drainUntilClosed (connection);
    });

    {
        Http2Client client ("127.0.0.1", peer.getPort());
        ASSERT_TRUE (client.connect());

        // The PING may still be on its way: the check reads only what already arrived.
        for (int i = 0; i < 500 && ! findFrame (peer.framesReceived(), ping, ack); ++i)
        {
            // The PING leaves the connection healthy, so every check reports true.
            EXPECT_TRUE (client.checkConnection());
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    peer.waitForConnections (1);
    const auto frames = peer.framesReceived();
    const auto* pingAck = findFrame (frames, ping, ack);
    ASSERT_NE (pingAck, nullptr);
    EXPECT_EQ (pingAck->payload, Bytes (8, 5));
}

// A call goes out again only when the server said that it never acted on it.
TEST (Http2ClientRawPeer, RetriesOnlyACallTheServerNeverProcessed)
{
    struct Case
    {
        const char* name;
        // Sends its answer and returns true when the call was turned away. attempt counts requests
        // across all connections of the case, starting at 1.
        std::function<bool (PeerConnection&, uint32_t stream, int attempt)> refuse;   // true: the call was turned away
        std::optional<Bytes> reply;
        std::string error;   // lastError afterwards: a success does not clear it
        // How many requests the peer read in total, which shows whether the call was sent again.
        int requestsSeen;
    };

    // Puts the error code in the last of the four payload octets.
    const auto rstStreamPayload = [] (uint8_t code) { return Bytes { 0, 0, 0, code }; };

    const std::vector<Case> cases {
        { "REFUSED_STREAM, then an answer on the same connection",
          [&] (PeerConnection& c, uint32_t s, int attempt) { return attempt == 1 && c.send (rstStream, 0, s, rstStreamPayload (0x7)); },
          bytesOf ("1:3"), "Stream reset", 2 },
        { "GOAWAY naming an earlier stream, then an answer on a new connection",
          [] (PeerConnection& c, uint32_t, int attempt) { return attempt == 1 && c.send (goAway, 0, 0, goAwayPayload (0, 0)); },
          bytesOf ("2:1"), "Server sent GOAWAY", 2 },
        { "REFUSED_STREAM twice: retried once only",
          [&] (PeerConnection& c, uint32_t s, int) { return c.send (rstStream, 0, s, rstStreamPayload (0x7)); },
          std::nullopt, "Stream reset", 2 },
        { "another RST_STREAM: the server may have acted",
          [&] (PeerConnection& c, uint32_t s, int) { return c.send (rstStream, 0, s, rstStreamPayload (0x2)); },
          std::nullopt, "Stream reset", 1 },
        { "GOAWAY with an error, naming the call's stream",
          [] (PeerConnection& c, uint32_t s, int) { return c.send (goAway, 0, 0, goAwayPayload (s, 2)); },
          std::nullopt, "Server sent GOAWAY", 1 },
    };

    for (const auto& c : cases)
    {
        std::atomic<int> connections { 0 };
        std::atomic<int> requests { 0 };

        RawHttp2Peer peer ([&] (PeerConnection& connection)
        {
            const auto number = ++connections;
            connection.handshake();

            while (const auto stream = connection.readRequest())
                if (! c.refuse (connection, *stream, ++requests))
                    connection.reply (*stream, bytesOf (std::to_string (number) + ":" + std::to_string (*stream)));
        });

        Http2Client client ("127.0.0.1", peer.getPort());
        ASSERT_TRUE (client.connect()) << c.name;
        EXPECT_EQ (client.unaryCall (path, request), c.reply) << c.name;
        EXPECT_EQ (client.getLastError(), c.error) << c.name;
        // Closing the client ends the peer's scripts, so the count checked below is final once all
        // connections are done.
        client.close();
        // The atomic converts to the number of connections opened so far.
        peer.waitForConnections (connections);
        EXPECT_EQ (requests, c.requestsSeen) << c.name;
    }
}

TEST (Http2ClientRawPeer, ReportsSendFailures)
{
    // DATA: a request far larger than the socket buffers, a peer that grants every window and
    // resets once it has the HEADERS.
    {
        RawHttp2Peer peer ([] (PeerConnection& connection)
        {
            connection.readClientHandshake();
            // Together with the WINDOW_UPDATE below, this opens the flow-control windows so the
            // client is not stopped by them. The increment raises the connection window from
            // defaultWindowSize to maxWindowSize.
            connection.send (settings, 0, 0, { 0x00, 0x04, 0x7f, 0xff, 0xff, 0xff });
            connection.send (windowUpdate, 0, 0, windowIncrementPayload (maxWindowSize - defaultWindowSize));

            // Reads only up to the HEADERS frame and never reads DATA, then aborts while the
            // client is still writing.
            while (auto frame = connection.readFrame())
                if (frame->type == headers)
                    break;

            connection.abort();
        });

        Http2Client client ("127.0.0.1", peer.getPort());
        ASSERT_TRUE (client.connect());
        // 16,000,000 octets cannot all fit in socket buffers before the abort, so writing DATA
        // fails and the connection is dropped.
        EXPECT_FALSE (client.unaryCall (path, Bytes (16'000'000, 0x55)).has_value());
        EXPECT_EQ (client.getLastError(), "Failed to send DATA");
        EXPECT_FALSE (client.isConnected());
    }
}

} // namespace
} // namespace vexlo::test
