#pragma once

#include "daw/http2/Http2Frame.h"

#include <cstdint>
#include <vector>

namespace vexlo::http2
{

/** What the server's SETTINGS frames have told us about how we may send to it. Settings this
    client has no use for (header table size, push, concurrent streams, header list size) are
    read past.
*/
struct PeerSettings
{
    uint32_t maxFrameSize = defaultMaxFrameSize;
    uint32_t initialWindowSize = defaultWindowSize;

    /** Applies one SETTINGS payload in order. False when it is malformed or a value is out of
        range (a frame size outside 16,384 to 16,777,215, a window above 2^31 - 1); the
        settings are then left as they were.
    */
    bool apply (const std::vector<uint8_t>& payload);
};

} // namespace vexlo::http2
