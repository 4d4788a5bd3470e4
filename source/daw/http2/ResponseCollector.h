#pragma once

#include "daw/http2/Http2Frame.h"
#include "daw/http2/ReceiveWindow.h"

#include <cstdint>
#include <vector>

namespace vexlo::http2
{

/** Follows the frames of one gRPC unary reply and finds its first length-prefixed message.

    It does no I/O: the client reads each frame, hands it to handle() and sends the frames
    that handle() asks for (PING and SETTINGS acknowledgements, stream WINDOW_UPDATEs).
    Response headers and trailers are not decoded; only their END_STREAM flag matters.
*/
class ResponseCollector
{
public:
    enum class Outcome
    {
        more,               // keep reading
        complete,           // takeMessage() holds the reply
        incompleteMessage,  // the length prefix claims more than arrived
        noData,             // the stream ended without a length prefix
        goAway,
        streamReset,
        malformedFrame      // padding longer than its DATA frame
    };

    /** Frames read for one reply before giving up on END_STREAM. */
    static constexpr int maxFrames = 100;

    explicit ResponseCollector (uint32_t streamId);

    Outcome handle (const Frame& frame, std::vector<Frame>& framesToSend);

    std::vector<uint8_t> takeMessage();

private:
    Outcome handleConnectionFrame (const Frame& frame, std::vector<Frame>& framesToSend);
    Outcome handleStreamFrame (const Frame& frame, std::vector<Frame>& framesToSend);
    Outcome finish();

    uint32_t streamId;
    ReceiveWindow streamWindow { defaultWindowSize };
    std::vector<uint8_t> collected;
    std::vector<uint8_t> message;
    bool dataSeen = false;
    int framesRead = 0;
};

} // namespace vexlo::http2
