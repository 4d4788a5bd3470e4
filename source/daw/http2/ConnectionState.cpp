/*
 * Holds what one HTTP/2 connection keeps between calls: the peer's settings, the connection's send
 * and receive windows, the HPACK decoder and the header block assembler. handle deals with
 * stream-0 frames and returns notMine for a stream's frames, so the call in progress can take
 * them. addHeaderFrame and receiveData serve frames of any stream, and handleBetweenCalls combines
 * all three for frames read with no call open. Every failure passes through fail, which keeps the
 * text for getError; replies such as SETTINGS and PING acks and WINDOW_UPDATEs are appended to
 * framesToSend for the caller to write.
 */
#include "daw/http2/ConnectionState.h"

namespace vexlo::http2
{

static constexpr size_t pingPayloadSize = 8;
static constexpr size_t goAwayMinimumSize = 8;
static constexpr size_t windowUpdateSize = 4;

ConnectionState::ConnectionState (uint32_t receiveWindowSize)
    : receiveWindow (receiveWindowSize)
{
}

ConnectionState::Result ConnectionState::fail (std::string text)
{
    error = std::move (text);
    return Result::error;
}

ConnectionState::Result ConnectionState::handle (const Frame& frame, std::vector<Frame>& framesToSend, SendWindow* openStream)
{
    // WINDOW_UPDATE is not in this set: on a stream it comes back as notMine.
    const bool connectionWide = frame.type == settings || frame.type == ping || frame.type == goAway;

    if (connectionWide && frame.streamId != 0)
        return fail ("Malformed frame from the server");

    if (frame.streamId != 0)
        return Result::notMine;

    switch (frame.type)
    {
        case settings:
        {
            // An acknowledgement of this client's SETTINGS must carry no payload, and is never
            // answered.
            if ((frame.flags & ack) != 0)
                return frame.payload.empty() ? Result::handled : fail ("Malformed frame from the server");

            // The old initial window is kept so the open stream's window can be resized from the
            // old value to the new one.
            const auto before = peer.initialWindowSize;

            if (! peer.apply (frame.payload))
                return fail ("Malformed SETTINGS from the server");

            if (openStream != nullptr && ! openStream->resize (before, peer.initialWindowSize))
                return fail ("Flow-control window overflow from the server");

            // The ack is queued only after the settings were applied without error.
            framesToSend.push_back ({ settings, ack, 0, {} });
            return Result::handled;
        }

        case ping:
            if (frame.payload.size() != pingPayloadSize)
                return fail ("Malformed frame from the server");

            // A PING that is itself an ack gets no answer; any other is echoed with the same eight
            // octets and the ack flag.
            if ((frame.flags & ack) == 0)
                framesToSend.push_back ({ ping, ack, 0, frame.payload });

            return Result::handled;

        case goAway:
            if (frame.payload.size() < goAwayMinimumSize)
                return fail ("Malformed frame from the server");

            // The first four octets give the last stream id with its top bit dropped, the next
            // four the error code; any octets past eight are ignored.
            goAwayNotice = GoAway { read31Bits (frame.payload.data()), read32Bits (frame.payload.data() + 4) };
            return Result::goAway;

        case windowUpdate:
            return applyWindowUpdate (frame, sendWindow);

        // These frame types belong to streams, so on stream 0 they are a connection error.
        case data:
        case headers:
        case continuation:
        case rstStream:
        case pushPromise:
            return fail ("Malformed frame from the server");

        default:
            return Result::handled;   // PRIORITY and unknown types are read past
    }
}

ConnectionState::Result ConnectionState::addHeaderFrame (const Frame& frame, std::optional<HeaderList>& fields)
{
    // Cleared first, so fields holds a value only for the frame that completes a block.
    fields.reset();
    const auto assembled = headerBlocks.add (frame);

    if (assembled == HeaderBlockAssembler::Result::malformed)
        return fail ("Malformed header block from the server");

    if (assembled == HeaderBlockAssembler::Result::complete)
    {
        const auto& block = headerBlocks.block();
        fields = decoder.decode (block.data(), block.size());

        if (! fields)
            return fail ("Malformed header block from the server");
    }

    return Result::handled;
}

ConnectionState::Result ConnectionState::receiveData (const Frame& frame, std::vector<Frame>& framesToSend)
{
    if (! receiveWindow.receive (static_cast<uint32_t> (frame.payload.size())))
        return fail ("Server sent DATA beyond the receive window");

    // A zero increment means not enough of the window is used yet, and nothing is sent.
    if (const auto increment = receiveWindow.takeIncrement())
        framesToSend.push_back ({ windowUpdate, 0, 0, windowIncrementPayload (increment) });

    return Result::handled;
}

ConnectionState::Result ConnectionState::handleBetweenCalls (const Frame& frame, std::vector<Frame>& framesToSend)
{
    // While a header block waits for CONTINUATION, any other frame is an error, checked before
    // everything else.
    if (headerBlocks.expectsContinuation() && frame.type != continuation)
        return fail ("Malformed header block from the server");

    if (frame.type == headers || frame.type == continuation)
    {
        std::optional<HeaderList> fields;
        return addHeaderFrame (frame, fields);
    }

    // No stream is open between calls, so a SETTINGS change has only the connection to resize.
    const auto result = handle (frame, framesToSend, nullptr);

    if (result != Result::notMine)
        return result;

    if (frame.type == data)
        return receiveData (frame, framesToSend);

    if (frame.type == pushPromise)
        return fail ("Malformed frame from the server");

    return Result::handled;   // RST_STREAM or WINDOW_UPDATE of a finished stream, PRIORITY
}

ConnectionState::Result ConnectionState::applyWindowUpdate (const Frame& frame, SendWindow& window)
{
    if (frame.payload.size() != windowUpdateSize)
        return fail ("Malformed frame from the server");

    const auto increment = read31Bits (frame.payload.data());

    // A zero increment is rejected as well as one that would overflow the window.
    if (increment == 0 || ! window.grow (increment))
        return fail ("Malformed WINDOW_UPDATE from the server");

    return Result::handled;
}

} // namespace vexlo::http2
