/*
 * Drives one gRPC unary call's stream. takeFramesToSend() hands out queued control frames, then
 * cuts the request body into DATA within both send windows. handle() routes each frame read
 * through the shared ConnectionState and gives this stream's header blocks and DATA to the
 * ResponseCollector. fromReply() maps the collector's outcome to a coarser one with error text,
 * marks the call ended and queues an RST_STREAM while a half of the stream is still open.
 */
#include "daw/http2/UnaryExchange.h"

#include <algorithm>

namespace vexlo::http2
{

static constexpr uint8_t cancelCode = 0x8;
static constexpr uint32_t refusedStreamCode = 0x7;
static constexpr size_t rstStreamSize = 4;

UnaryExchange::UnaryExchange (ConnectionState& state, uint32_t stream, std::vector<uint8_t> grpcBody)
    : connection (state),
      streamId (stream),
      splitter (std::move (grpcBody)),
      streamWindow (state.peer.initialWindowSize),
      collector (stream)
{
}

bool UnaryExchange::waitingForWindow() const noexcept
{
    // Reports false once the call has ended, even if request data remains, so no one waits for a
    // window the call no longer needs.
    return ! splitter.finished() && ! ended
        && std::min (connection.sendWindow.available(), streamWindow.available()) == 0;
}

void UnaryExchange::takeFramesToSend (std::vector<Frame>& frames, size_t maxBatch)
{
    // Frames queued while handling reads, such as RST_STREAM and WINDOW_UPDATE, go out before any
    // new DATA.
    for (auto& frame : pending)
        frames.push_back (std::move (frame));

    pending.clear();
    size_t batch = 0;

    // batch is tested before each piece, so the last piece can take the total past maxBatch by up
    // to one frame.
    while (! ended && ! splitter.finished() && batch < maxBatch)
    {
        const auto window = std::min (connection.sendWindow.available(), streamWindow.available());
        const auto piece = splitter.next (connection.peer.maxFrameSize, window);

        // A zero-length piece that is not the last means a window is closed. A zero-length last
        // piece still goes out, so END_STREAM is sent even for an empty body.
        if (piece.length == 0 && ! piece.last)
            break;

        // DATA counts against the connection and the stream alike, so both windows are charged the
        // same octets.
        connection.sendWindow.consume (piece.length);
        streamWindow.consume (piece.length);
        batch += piece.length;
        frames.push_back ({ data, piece.last ? static_cast<uint8_t> (endStream) : uint8_t (0), streamId,
                            std::vector<uint8_t> (piece.data, piece.data + piece.length) });
    }
}

UnaryExchange::Outcome UnaryExchange::fail (Outcome outcome, std::string text)
{
    error = std::move (text);
    return outcome;
}

UnaryExchange::Outcome UnaryExchange::noReplyData()
{
    return splitter.finished() ? fromReply (collector.countFrameWithoutData()) : Outcome::more;
}

UnaryExchange::Outcome UnaryExchange::fromReply (ResponseCollector::Outcome outcome)
{
    using Reply = ResponseCollector::Outcome;

    // A call that ends while either side's half of the stream is still open closes it, so the
    // server stops sending for it: it answered before it had the whole request, or its reply
    // failed before the server ended it.
    if (outcome != Reply::more && ! ended && outcome != Reply::streamReset
        && (! splitter.finished() || ! collector.serverEnded()))
        pending.push_back ({ rstStream, 0, streamId, { 0, 0, 0, cancelCode } });

    // ended is set only after the RST_STREAM test above reads it, so at most one RST_STREAM is
    // queued per call.
    if (outcome != Reply::more)
        ended = true;

    // Only malformedFrame, flowControlError and messageTooLarge fail the connection; every other
    // collector failure ends just this call.
    switch (outcome)
    {
        case Reply::more:               return Outcome::more;
        case Reply::complete:           return Outcome::complete;
        case Reply::streamReset:        return fail (Outcome::callFailed, "Stream reset");
        case Reply::incompleteMessage:  return fail (Outcome::callFailed, "Incomplete gRPC message");
        case Reply::noData:             return fail (Outcome::callFailed, "No gRPC response data");
        case Reply::notGrpc:            return fail (Outcome::callFailed, collector.describeHeaders());
        case Reply::dataBeforeHeaders:  return fail (Outcome::callFailed, "gRPC reply DATA before its headers");
        case Reply::compressedMessage:  return fail (Outcome::callFailed, "Compressed gRPC reply, but no message encoding was offered");
        case Reply::noTrailers:         return fail (Outcome::callFailed, "gRPC reply ended without trailers");
        case Reply::noGrpcStatus:       return fail (Outcome::callFailed, "gRPC trailers without grpc-status");
        case Reply::notEnded:
            return fail (Outcome::callFailed, "gRPC reply not ended after " + std::to_string (ResponseCollector::maxFramesWithoutData)
                                                  + " frames without data");
        case Reply::grpcError:
            return fail (Outcome::callFailed, "gRPC status " + std::to_string (collector.getGrpcStatus())
                                                  + (collector.getGrpcMessage().empty() ? "" : ": " + collector.getGrpcMessage()));
        case Reply::malformedFrame:     return fail (Outcome::connectionBroken, "Failed to read frame");
        case Reply::flowControlError:   return fail (Outcome::connectionError, "Server sent DATA beyond the receive window");
        case Reply::messageTooLarge:
            return fail (Outcome::connectionError, "gRPC reply larger than the "
                                                       + std::to_string (ResponseCollector::maxMessageSize) + " octets allowed");
    }

    return Outcome::more;
}

UnaryExchange::Outcome UnaryExchange::handleHeaderFrame (const Frame& frame)
{
    std::optional<HeaderList> fields;

    if (connection.addHeaderFrame (frame, fields) == ConnectionState::Result::error)
        return fail (Outcome::connectionError, connection.getError());

    // A header block is one reply step however many CONTINUATION frames carry it; its size
    // is bounded by the assembler.
    if (! fields)
        return Outcome::more;

    // A finished block of another stream, or of this stream after the call ended, counts as a
    // frame without reply data.
    if (connection.headerBlocks.streamId() != streamId || ended)
        return noReplyData();

    return fromReply (collector.handleHeaders (*fields, connection.headerBlocks.endsStream()));
}

UnaryExchange::Outcome UnaryExchange::handle (const Frame& frame)
{
    // While a header block is open, any frame other than its CONTINUATION is a connection error,
    // so this test precedes all routing by type.
    if (connection.headerBlocks.expectsContinuation() && frame.type != continuation)
        return fail (Outcome::connectionError, "Malformed header block from the server");

    if (frame.type == headers || frame.type == continuation)
        return handleHeaderFrame (frame);

    switch (connection.handle (frame, pending, ended ? nullptr : &streamWindow))
    {
        case ConnectionState::Result::error:
            return fail (Outcome::connectionError, connection.getError());

        case ConnectionState::Result::goAway:
        {
            const auto& notice = *connection.getGoAway();

            // Streams above the last one named were never seen by the server: such a call may
            // be made again on another connection.
            notProcessed = notice.lastStreamId < streamId;

            // A graceful shutdown still answers the streams up to its last one; anything else
            // ends the call.
            if (notice.errorCode != 0 || notProcessed)
                return fail (Outcome::connectionBroken, "Server sent GOAWAY");

            // Example: a GOAWAY with code 0 naming last stream 7 lets stream 7 read on to its
            // reply, while one naming last stream 5 fails it as never processed.
            goingAway = true;
            return Outcome::more;
        }

        // Frames of the connection as a whole (PING, SETTINGS, WINDOW_UPDATE) say nothing about
        // the reply and go on for as long as the server takes to answer.
        case ConnectionState::Result::handled:
            return Outcome::more;

        case ConnectionState::Result::notMine:
            break;
    }

    if (frame.type == data)
    {
        // Every DATA frame is charged to the connection's receive window first, whatever its
        // stream, so connection flow control counts frames this call ignores too.
        if (connection.receiveData (frame, pending) == ConnectionState::Result::error)
            return fail (Outcome::connectionError, connection.getError());

        if (frame.streamId == streamId && ! ended)
            return fromReply (collector.handleData (frame, pending));
    }
    else if (frame.streamId == streamId && frame.type == rstStream)
    {
        if (frame.payload.size() != rstStreamSize)
            return fail (Outcome::connectionError, "Malformed frame from the server");

        // Only REFUSED_STREAM marks the call as never processed; any other code leaves a plain
        // stream reset.
        notProcessed = read32Bits (frame.payload.data()) == refusedStreamCode;
        return fromReply (ResponseCollector::Outcome::streamReset);
    }
    else if (frame.streamId == streamId && frame.type == windowUpdate)
    {
        // A stream WINDOW_UPDATE may reopen the request's window; the frame still counts as one
        // without reply data.
        if (connection.applyWindowUpdate (frame, streamWindow) == ConnectionState::Result::error)
            return fail (Outcome::connectionError, connection.getError());
    }
    else if (frame.type == pushPromise)
    {
        return fail (Outcome::connectionError, "Malformed frame from the server");
    }

    return noReplyData();
}

} // namespace vexlo::http2
