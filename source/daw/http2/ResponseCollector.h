#pragma once

#include "daw/http2/HpackDecoder.h"
#include "daw/http2/Http2Frame.h"
#include "daw/http2/ReceiveWindow.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexlo::http2
{

/** Follows the frames of one gRPC unary reply on its stream: checks its response headers, finds
    the first length-prefixed message in its DATA and the gRPC status in its trailers.

    A reply is complete only with HTTP status 200, a gRPC content type, an uncompressed message
    (this client offers no encoding) and trailers carrying grpc-status 0; anything else is one
    of the failures below.

    It does no I/O: the caller hands it the call's DATA frames, its decoded header lists and
    its RST_STREAM, and sends the stream WINDOW_UPDATEs it asks for. Everything it keeps is
    bounded: the message by maxMessageSize, the stream's DATA by its receive window.
*/
class ResponseCollector
{
public:
    enum class Outcome
    {
        more,               // keep reading
        complete,           // takeMessage() holds the reply
        grpcError,          // the trailers carry a non-zero grpc-status
        incompleteMessage,  // the length prefix claims more than arrived
        noData,             // the stream ended without a length prefix
        notGrpc,            // response headers of another HTTP status or content type: describeHeaders()
        dataBeforeHeaders,  // DATA before any response headers
        compressedMessage,  // the message's compressed flag is set
        noTrailers,         // DATA with END_STREAM ended the stream
        noGrpcStatus,       // trailers without grpc-status
        notEnded,           // maxFramesWithoutData frames passed after the message without the stream ending
        streamReset,
        malformedFrame,     // padding longer than its DATA frame
        flowControlError,   // DATA beyond the window we granted
        messageTooLarge     // a message longer than maxMessageSize
    };

    /** Frames of the call's stream (or of other streams) in a row that bring no reply data before
        the reply is given up. Frames on stream 0 do not count: a server's keepalive PINGs go on
        for as long as the call takes.
    */
    static constexpr int maxFramesWithoutData = 100;

    /** The longest reply message accepted: twice the largest real reply we know of (a marker
        list of about 8 MB), far below what could hurt the host.
    */
    static constexpr uint32_t maxMessageSize = 16 * 1024 * 1024;

    explicit ResponseCollector (uint32_t streamId);

    /** A DATA frame of the call's stream; a stream WINDOW_UPDATE may be added to framesToSend. */
    Outcome handleData (const Frame& frame, std::vector<Frame>& framesToSend);

    /** A whole header block of the call's stream: response headers or trailers. */
    Outcome handleHeaders (const HeaderList& fields, bool endOfStream);

    /** Any frame that brought no DATA to the call; many of them in a row end the reply. */
    Outcome countFrameWithoutData();

    /** The stream has ended on the server's side: END_STREAM came. */
    bool serverEnded() const noexcept                  { return ended; }

    /** What the response headers held, for a reply that is not gRPC. */
    std::string describeHeaders() const;

    std::vector<uint8_t> takeMessage();

    int getGrpcStatus() const noexcept                 { return grpcStatus.value_or (0); }
    const std::string& getGrpcMessage() const noexcept { return grpcMessage; }

private:
    Outcome finish();
    Outcome handleResponseHeaders (const HeaderList& fields, bool endOfStream);
    Outcome handleTrailers (const HeaderList& fields);

    uint32_t streamId;
    ReceiveWindow streamWindow { defaultWindowSize };
    uint8_t prefix[5] {};
    size_t prefixLength = 0;
    uint32_t declaredLength = 0;
    bool lengthKnown = false;
    uint64_t dataReceived = 0;
    std::vector<uint8_t> message;
    std::optional<int> grpcStatus;
    std::string grpcMessage;
    std::optional<std::string> httpStatus, contentType;
    bool headersSeen = false;
    bool trailersSeen = false;
    bool ended = false;
    int framesWithoutData = 0;
};

} // namespace vexlo::http2
