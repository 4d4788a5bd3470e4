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

/** Follows the frames of one gRPC unary reply on its stream: finds the first length-prefixed
    message in its DATA and the gRPC status in its trailers.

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
        streamReset,
        malformedFrame,     // padding longer than its DATA frame
        flowControlError,   // DATA beyond the window we granted
        messageTooLarge     // a message longer than maxMessageSize
    };

    /** Frames without any reply DATA read for one reply before giving up on END_STREAM. */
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

    std::vector<uint8_t> takeMessage();

    int getGrpcStatus() const noexcept                 { return grpcStatus.value_or (0); }
    const std::string& getGrpcMessage() const noexcept { return grpcMessage; }

private:
    Outcome finish();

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
    int framesWithoutData = 0;
};

} // namespace vexlo::http2
