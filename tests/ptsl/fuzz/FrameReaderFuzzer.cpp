// libFuzzer entry: a byte stream read as HTTP/2 frames, as the client reads a reply, fed to the
// reply collector until it finishes; its message, if any, then goes to the PTSL decoder.

#include "daw/http2/Http2Frame.h"
#include "daw/http2/ReceiveWindow.h"
#include "daw/http2/ResponseCollector.h"
#include "daw/ptsl/PtslCodec.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace vexlo::http2;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* input, size_t size)
{
    ResponseCollector collector (1);
    ReceiveWindow connectionWindow (maxWindowSize);
    std::vector<Frame> answers;

    while (size >= frameHeaderSize)
    {
        const auto header = decodeFrameHeader (input);
        input += frameHeaderSize;
        size -= frameHeaderSize;

        // A frame cut short ends the stream, as a failed read ends the real client's loop.
        if (header.length > size)
            return 0;

        Frame frame { header.type, header.flags, header.streamId, std::vector<uint8_t> (input, input + header.length) };
        input += header.length;
        size -= header.length;

        if (frame.type == data)
            connectionWindow.consume (static_cast<uint32_t> (frame.payload.size()));

        answers.clear();
        const auto outcome = collector.handle (frame, answers);

        if (outcome == ResponseCollector::Outcome::complete)
        {
            const auto message = collector.takeMessage();
            vexlo::decodeResponse (message.data(), message.size());
        }

        if (outcome != ResponseCollector::Outcome::more)
            return 0;
    }

    return 0;
}
