#include "daw/http2/UnaryExchange.h"

#include <algorithm>

namespace vexlo::http2
{

static constexpr uint8_t cancelCode = 0x8;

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
    return ! splitter.finished() && ! ended
        && std::min (connection.sendWindow.available(), streamWindow.available()) == 0;
}

void UnaryExchange::takeFramesToSend (std::vector<Frame>& frames, size_t maxBatch)
{
    for (auto& frame : pending)
        frames.push_back (std::move (frame));

    pending.clear();
    size_t batch = 0;

    while (! ended && ! splitter.finished() && batch < maxBatch)
    {
        const auto window = std::min (connection.sendWindow.available(), streamWindow.available());
        const auto piece = splitter.next (connection.peer.maxFrameSize, window);

        if (piece.length == 0 && ! piece.last)
            break;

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

    if (outcome != Reply::more && ! splitter.finished() && ! ended)
    {
        // The server answered before it had the whole request: close our side of the stream.
        pending.push_back ({ rstStream, 0, streamId, { 0, 0, 0, cancelCode } });
    }

    if (outcome != Reply::more)
        ended = true;

    switch (outcome)
    {
        case Reply::more:               return Outcome::more;
        case Reply::complete:           return Outcome::complete;
        case Reply::streamReset:        return fail (Outcome::callFailed, "Stream reset");
        case Reply::incompleteMessage:  return fail (Outcome::callFailed, "Incomplete gRPC message");
        case Reply::noData:             return fail (Outcome::callFailed, "No gRPC response data");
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
    const auto assembled = connection.headerBlocks.add (frame);

    if (assembled == HeaderBlockAssembler::Result::malformed)
        return fail (Outcome::connectionError, "Malformed header block from the server");

    if (assembled == HeaderBlockAssembler::Result::incomplete)
        return noReplyData();

    // Every block goes through the decoder, whatever its stream, to keep its table in step.
    const auto& block = connection.headerBlocks.block();
    const auto fields = connection.decoder.decode (block.data(), block.size());

    if (! fields)
        return fail (Outcome::connectionError, "Malformed header block from the server");

    if (connection.headerBlocks.streamId() != streamId)
        return noReplyData();

    return fromReply (collector.handleHeaders (*fields, connection.headerBlocks.endsStream()));
}

UnaryExchange::Outcome UnaryExchange::handle (const Frame& frame)
{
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

            // A graceful shutdown still answers the streams up to its last one; anything else
            // ends the call.
            if (notice.errorCode != 0 || notice.lastStreamId < streamId)
                return fail (Outcome::connectionBroken, "Server sent GOAWAY");

            goingAway = true;
            return noReplyData();
        }

        case ConnectionState::Result::handled:
            return noReplyData();

        case ConnectionState::Result::notMine:
            break;
    }

    if (frame.type == data)
    {
        if (! connection.receiveWindow.receive (static_cast<uint32_t> (frame.payload.size())))
            return fail (Outcome::connectionError, "Server sent DATA beyond the receive window");

        if (const auto increment = connection.receiveWindow.takeIncrement())
            pending.push_back ({ windowUpdate, 0, 0, windowIncrementPayload (increment) });

        if (frame.streamId == streamId)
            return fromReply (collector.handleData (frame, pending));
    }
    else if (frame.streamId == streamId && frame.type == rstStream)
    {
        return fromReply (ResponseCollector::Outcome::streamReset);
    }
    else if (frame.streamId == streamId && frame.type == windowUpdate)
    {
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
