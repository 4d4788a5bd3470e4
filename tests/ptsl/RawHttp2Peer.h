#pragma once

#include "daw/http2/Http2Frame.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vexlo::test
{

/** One accepted connection of the raw peer, driven frame by frame by a test's script. */
class PeerConnection
{
public:
    explicit PeerConnection (int socketHandle);
    ~PeerConnection();

    bool readExact (void* buffer, size_t size);
    std::optional<http2::Frame> readFrame();
    bool send (uint8_t type, uint8_t flags, uint32_t streamId, const std::vector<uint8_t>& payload);
    bool sendRaw (const std::vector<uint8_t>& bytes);

    /** Sends the octets over and over for as long as keepGoing() holds, never reading. Waits for
        room at most 50 ms at a time, so that it stops when told even while the client reads
        nothing; ends too when the client has gone.
    */
    void sendRepeatedly (const std::vector<uint8_t>& octets, const std::function<bool()>& keepGoing);

    /** Sends a frame in two pieces, gapMs apart: its first octet, then the rest. */
    bool sendCut (uint8_t type, uint8_t flags, uint32_t streamId, const std::vector<uint8_t>& payload, int gapMs);

    /** Reads the client's preface, SETTINGS and WINDOW_UPDATE; false unless they are exactly right. */
    bool readClientHandshake();

    /** The usual start: the client's handshake, then an empty server SETTINGS. */
    bool handshake();

    /** Reads frames until a DATA frame with END_STREAM: one whole request. Returns its stream. */
    std::optional<uint32_t> readRequest();

    /** A gRPC reply: response HEADERS, one DATA frame with the message, trailers (status 0) with END_STREAM. */
    void reply (uint32_t streamId, const std::vector<uint8_t>& message);

    /** Makes the peer's receive buffer this small, so that a client's writes soon wait for it. */
    void limitReceiveBuffer (int octets);

    /** Resets the TCP connection (RST instead of FIN). */
    void abort();

    /** Closes the TCP connection in order (FIN). */
    void close();

    std::vector<http2::Frame> framesRead;   // every frame read on this connection, in order

private:
    int handle;
};

/** A scriptable HTTP/2 server on 127.0.0.1 for the frame-level cases a gRPC server never produces.
    Each accepted connection runs the script on the peer's thread, one connection after another.
*/
class RawHttp2Peer
{
public:
    using Script = std::function<void (PeerConnection&)>;

    explicit RawHttp2Peer (Script script);
    ~RawHttp2Peer();

    int getPort() const noexcept   { return port; }

    /** Waits until the script of the given connection (counted from 1) has returned. */
    void waitForConnections (int count);

    /** Frames the client sent on every connection so far, in order. */
    std::vector<http2::Frame> framesReceived();

private:
    void serve();

    Script script;
    int listener = -1;
    int port = 0;
    std::mutex lock;
    std::condition_variable finished;
    int connectionsFinished = 0;
    std::vector<http2::Frame> frames;
    std::atomic<bool> stopping { false };
    std::thread thread;
};

/** A gRPC length-prefixed message. */
std::vector<uint8_t> grpcFrame (const std::vector<uint8_t>& message);

std::vector<uint8_t> bytesOf (const std::string& text);

std::vector<uint8_t> concat (std::initializer_list<std::vector<uint8_t>> parts);

/** A gRPC server's response header block: ":status 200" and the content type. */
std::vector<uint8_t> responseHeaders();

/** A trailer block with this grpc-status and, when not empty, grpc-message (sent as given). */
std::vector<uint8_t> trailers (int status, const std::string& message = {});

} // namespace vexlo::test
