// libFuzzer entry: a byte stream read as HTTP/2 frames, as the client reads them during a call:
// connection frames (SETTINGS, PING, GOAWAY, WINDOW_UPDATE), header blocks through the HPACK
// decoder, and the reply's DATA, while a request larger than the default window waits to be
// sent. Whatever the frames say, the call ends without reading outside its input, without
// sending beyond the windows and frame size granted, and its message goes to the PTSL decoder.

#include "daw/http2/ConnectionState.h"
#include "daw/http2/Http2Frame.h"
#include "daw/http2/UnaryExchange.h"
#include "daw/ptsl/PtslCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace vexlo::http2;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* input, size_t size)
{
    ConnectionState connection;
    UnaryExchange call (connection, 1, std::vector<uint8_t> (100'000, 0x5a));
    std::vector<Frame> toSend;

    // The connection window the input grants, counted apart from the client: the initial one and
    // every increment of a well-formed connection WINDOW_UPDATE (an invalid one ends the call).
    uint64_t connectionWindowGranted = defaultWindowSize, dataSent = 0;

    const auto pump = [&]
    {
        toSend.clear();
        call.takeFramesToSend (toSend, 256 * 1024);

        for (const auto& frame : toSend)
        {
            if (frame.type != data)
                continue;

            dataSent += frame.payload.size();

            if (frame.payload.size() > connection.peer.maxFrameSize || dataSent > connectionWindowGranted)
                std::abort();
        }
    };

    pump();

    while (size >= frameHeaderSize)
    {
        const auto header = decodeFrameHeader (input);
        input += frameHeaderSize;
        size -= frameHeaderSize;

        // The client refuses larger frames before reading them; a frame cut short ends the
        // call, as a failed read ends the real client's loop.
        if (header.length > defaultMaxFrameSize || header.length > size)
            return 0;

        if (header.type == windowUpdate && header.streamId == 0 && header.length == 4)
            connectionWindowGranted += read31Bits (input);

        Frame frame { header.type, header.flags, header.streamId, std::vector<uint8_t> (input, input + header.length) };
        input += header.length;
        size -= header.length;

        const auto outcome = call.handle (frame);
        pump();

        if (outcome == UnaryExchange::Outcome::complete)
        {
            const auto message = call.takeMessage();
            vexlo::decodeResponse (message.data(), message.size());
        }

        if (outcome != UnaryExchange::Outcome::more)
            return 0;
    }

    return 0;
}
