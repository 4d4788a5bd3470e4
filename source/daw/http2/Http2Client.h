#pragma once

#include "daw/http2/ClosableSocket.h"
#include "daw/http2/Http2Frame.h"
#include "daw/http2/ReceiveWindow.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexlo
{

/** A cleartext HTTP/2 client (prior knowledge, no TLS) for one gRPC unary call at a time.

    One thread makes the calls. close() may come from any thread, also while a call is blocked
    waiting for its reply: the call then fails promptly with "Failed to read frame". Reads have
    no time-out, because a reply may legitimately take minutes (a bounce), but a closed or reset
    connection always ends them.
*/
class Http2Client
{
public:
    static constexpr int defaultPort = 31416;

    explicit Http2Client (std::string host, int port = defaultPort);
    ~Http2Client();

    /** Closes any previous connection, then connects and exchanges SETTINGS. */
    bool connect();

    /** Drops the connection without sending anything. Safe from any thread. */
    void close();

    bool isConnected() const;

    /** Sends one request message on a new stream and returns the reply's first message.
        On failure getLastError() tells why, unless the client was not connected at the call.
    */
    std::optional<std::vector<uint8_t>> unaryCall (const std::string& path, const std::vector<uint8_t>& message);

    /** The most recent transport failure; a later success does not clear it. */
    const std::string& getLastError() const noexcept   { return lastError; }

private:
    bool fail (const char* error);
    bool failAndClose (const char* error);
    bool sendClientSettings();
    bool awaitServerSettings();
    bool writeFrame (uint8_t type, uint8_t flags, uint32_t streamId, const uint8_t* data, size_t length);
    bool writeFrame (const http2::Frame& frame);
    bool readFrame (http2::Frame& frame);
    bool sendHeaders (uint32_t streamId, const std::string& path);
    bool sendGrpcMessage (uint32_t streamId, const std::vector<uint8_t>& message);
    std::optional<std::vector<uint8_t>> readResponse (uint32_t streamId);

    std::string host;
    int port;
    http2::ClosableSocket socket;
    std::atomic<bool> connected { false };
    uint32_t nextStreamId = 1;
    std::string lastError;
    http2::ReceiveWindow connectionWindow { http2::maxWindowSize };
};

} // namespace vexlo
