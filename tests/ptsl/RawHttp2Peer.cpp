/*
 * A loopback HTTP/2 server for tests. The constructor binds a listener on a kernel-chosen port and
 * starts a thread that accepts one connection at a time, wraps it in a PeerConnection and runs the
 * script on it. PeerConnection reads frames as a 9-octet header followed by its payload, keeps a
 * copy of each, sends whole or split frames, and can end the TCP connection politely or by reset.
 * When a script returns, that connection's frames are appended under the mutex and the finished
 * count rises, which wakes waitForConnections. The free functions build gRPC message framing and
 * HPACK header blocks for replies.
 */
#include "RawHttp2Peer.h"

#include "daw/http2/HpackLiteral.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexlo::test
{

using namespace http2;

// The HTTP/2 client connection preface; readClientHandshake compares its 24 characters, leaving
// out the terminating NUL.
static const char clientPreface[] = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

std::vector<uint8_t> grpcFrame (const std::vector<uint8_t>& message)
{
    // Five-octet gRPC prefix: a compression flag of 0, then the length big-endian, so a 300-octet
    // message starts 00 00 00 01 2C.
    const auto length = static_cast<uint32_t> (message.size());
    std::vector<uint8_t> out { 0, static_cast<uint8_t> (length >> 24), static_cast<uint8_t> (length >> 16),
                               static_cast<uint8_t> (length >> 8), static_cast<uint8_t> (length) };
    out.insert (out.end(), message.begin(), message.end());
    return out;
}

std::vector<uint8_t> bytesOf (const std::string& text)
{
    return { text.begin(), text.end() };
}

std::vector<uint8_t> concat (std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;

    for (const auto& part : parts)
        out.insert (out.end(), part.begin(), part.end());

    return out;
}

std::vector<uint8_t> responseHeaders()
{
    std::vector<uint8_t> block { 0x88 };   // :status 200, from the static table
    appendLiteralHeader (block, "content-type", "application/grpc");
    return block;
}

std::vector<uint8_t> trailers (int status, const std::string& message)
{
    std::vector<uint8_t> block;
    // Status goes out as decimal text, so status 0 becomes "0".
    appendLiteralHeader (block, "grpc-status", std::to_string (status));

    if (! message.empty())
        appendLiteralHeader (block, "grpc-message", message);

    return block;
}

PeerConnection::PeerConnection (int socketHandle)
    : handle (socketHandle)
{
    const int noDelay = 1;
    // Turns off Nagle's coalescing so each small write leaves at once, which sendCut needs for its
    // first octet to go out alone.
    setsockopt (handle, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof (noDelay));
}

PeerConnection::~PeerConnection()
{
    // abort and close set handle to -1, so the destructor never closes a descriptor twice.
    if (handle >= 0)
        ::close (handle);
}

bool PeerConnection::readExact (void* buffer, size_t size)
{
    auto* out = static_cast<uint8_t*> (buffer);

    while (size > 0)
    {
        const auto got = ::recv (handle, out, size, 0);

        // Zero means the client closed and negative means an error; either way the caller gets
        // false and loses whatever partial data arrived.
        if (got <= 0)
            return false;

        out += got;
        size -= static_cast<size_t> (got);
    }

    return true;
}

std::optional<Frame> PeerConnection::readFrame()
{
    uint8_t header[frameHeaderSize];

    if (! readExact (header, sizeof (header)))
        return std::nullopt;

    const auto decoded = decodeFrameHeader (header);
    // The payload buffer is sized from the header's length before any payload is read.
    Frame frame { decoded.type, decoded.flags, decoded.streamId, std::vector<uint8_t> (decoded.length) };

    if (! readExact (frame.payload.data(), frame.payload.size()))
        return std::nullopt;

    // framesRead keeps a copy, which serve merges into the peer's frames after the script returns.
    framesRead.push_back (frame);
    return frame;
}

bool PeerConnection::send (uint8_t type, uint8_t flags, uint32_t streamId, const std::vector<uint8_t>& payload)
{
    const auto header = encodeFrameHeader ({ static_cast<uint32_t> (payload.size()), type, flags, streamId });
    std::vector<uint8_t> bytes (header.begin(), header.end());
    bytes.insert (bytes.end(), payload.begin(), payload.end());

    return sendRaw (bytes);
}

bool PeerConnection::sendRaw (const std::vector<uint8_t>& bytes)
{
    // MSG_NOSIGNAL makes writing to a closed socket return an error instead of raising SIGPIPE. A
    // short write also counts as failure.
    return ::send (handle, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t> (bytes.size());
}

void PeerConnection::sendRepeatedly (const std::vector<uint8_t>& octets, const std::function<bool()>& keepGoing)
{
    size_t offset = 0;

    while (keepGoing())
    {
        pollfd entry { handle, POLLOUT, 0 };

        // The 50 ms limit means keepGoing is checked again at least that often, even while the
        // client never reads.
        if (::poll (&entry, 1, 50) <= 0)
            continue;

        // Sends from offset up to the end of one copy; MSG_DONTWAIT keeps a full buffer from
        // blocking the loop.
        const auto sent = ::send (handle, octets.data() + offset, octets.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);

        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;

        if (sent <= 0)
            return;

        // Wraps around so the stream is the octets repeated: with 10 octets, offset 7 and 2 sent,
        // the next send starts at octet 9.
        offset = (offset + static_cast<size_t> (sent)) % octets.size();
    }
}

bool PeerConnection::sendCut (uint8_t type, uint8_t flags, uint32_t streamId, const std::vector<uint8_t>& payload, int gapMs)
{
    const auto header = encodeFrameHeader ({ static_cast<uint32_t> (payload.size()), type, flags, streamId });
    std::vector<uint8_t> bytes (header.begin(), header.end());
    bytes.insert (bytes.end(), payload.begin(), payload.end());

    // The first octet is the top byte of the frame's length, so the client receives a frame header
    // split across two reads.
    if (! sendRaw ({ bytes.front() }))
        return false;

    std::this_thread::sleep_for (std::chrono::milliseconds (gapMs));
    return sendRaw (std::vector<uint8_t> (bytes.begin() + 1, bytes.end()));
}

bool PeerConnection::readClientHandshake()
{
    char preface[24];

    if (! readExact (preface, sizeof (preface)) || std::memcmp (preface, clientPreface, sizeof (preface)) != 0)
        return false;

    const auto settingsFrame = readFrame();
    const auto windowFrame = readFrame();

    // Both frames are read even when the first is wrong, and they must come in exactly this order.
    return settingsFrame && settingsFrame->type == settings && windowFrame && windowFrame->type == windowUpdate;
}

bool PeerConnection::handshake()
{
    // Short-circuit: no server SETTINGS goes out when the client's handshake is wrong.
    return readClientHandshake() && send (settings, 0, 0, {});
}

std::optional<uint32_t> PeerConnection::readRequest()
{
    // Other frames and DATA without END_STREAM are skipped, though still recorded in framesRead; a
    // closed or failed connection yields nullopt.
    while (auto frame = readFrame())
        if (frame->type == data && (frame->flags & endStream) != 0)
            return frame->streamId;

    return std::nullopt;
}

void PeerConnection::reply (uint32_t streamId, const std::vector<uint8_t>& message)
{
    send (headers, endHeaders, streamId, responseHeaders());
    send (data, 0, streamId, grpcFrame (message));
    // trailers (0) sends grpc-status "0" and no grpc-message. The results of all three sends are
    // ignored.
    send (headers, endHeaders | endStream, streamId, trailers (0));
}

void PeerConnection::limitReceiveBuffer (int octets)
{
    setsockopt (handle, SOL_SOCKET, SO_RCVBUF, &octets, sizeof (octets));
}

void PeerConnection::abort()
{
    // Linger on with a zero timeout makes close discard unsent data and send RST.
    const linger resetOnClose { 1, 0 };
    setsockopt (handle, SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof (resetOnClose));
    ::close (handle);
    handle = -1;
}

void PeerConnection::close()
{
    ::close (handle);
    handle = -1;
}

RawHttp2Peer::RawHttp2Peer (Script connectionScript)
    : script (std::move (connectionScript))
{
    listener = ::socket (AF_INET, SOCK_STREAM, 0);

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 makes the kernel choose; getsockname then reads the chosen port back.
    address.sin_port = 0;

    socklen_t size = sizeof (address);
    ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    ::listen (listener, 8);
    ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &size);
    port = ntohs (address.sin_port);

    // The thread starts last, so serve sees every member already set.
    thread = std::thread ([this] { serve(); });
}

RawHttp2Peer::~RawHttp2Peer()
{
    // Set before shutdown, so the failing accept and the loop test both end serve. join waits for
    // any running script to return, and it comes before close so the thread never uses a closed
    // listener.
    stopping = true;
    ::shutdown (listener, SHUT_RDWR);
    thread.join();
    ::close (listener);
}

void RawHttp2Peer::waitForConnections (int count)
{
    std::unique_lock<std::mutex> guard (lock);
    // The count is cumulative: waitForConnections (2) returns once the second connection's script
    // has returned.
    finished.wait (guard, [&] { return connectionsFinished >= count; });
}

std::vector<Frame> RawHttp2Peer::framesReceived()
{
    const std::lock_guard<std::mutex> guard (lock);
    // Returns a copy, taken under the lock, so callers never share the vector with serve.
    return frames;
}

void RawHttp2Peer::serve()
{
    while (! stopping)
    {
        const auto accepted = ::accept (listener, nullptr, nullptr);

        // Any accept failure ends the thread, including the one caused by shutdown in the
        // destructor.
        if (accepted < 0)
            return;

        // Destroyed at the end of each pass, which closes the socket if the script left it open.
        PeerConnection connection (accepted);
        script (connection);

        // Locked only after the script, so scripts never run while holding the mutex.
        const std::lock_guard<std::mutex> guard (lock);
        frames.insert (frames.end(), connection.framesRead.begin(), connection.framesRead.end());
        ++connectionsFinished;
        finished.notify_all();
    }
}

} // namespace vexlo::test
