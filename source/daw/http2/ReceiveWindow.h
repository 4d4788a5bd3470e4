#pragma once

#include <cstdint>

namespace vexlo::http2
{

/** Receive-side flow control for one window (a stream's or the connection's).

    The octets of DATA that arrived are given back to the peer in one WINDOW_UPDATE once
    half of the window has been used, so a reply of any length keeps flowing while the
    number of update frames stays small. DATA beyond what the peer was granted is refused.
*/
class ReceiveWindow
{
public:
    explicit ReceiveWindow (uint32_t size) noexcept;

    /** Counts DATA octets. False when they overrun what the peer was granted. */
    bool receive (uint32_t octets) noexcept;

    /** The WINDOW_UPDATE increment due now, counted as granted; 0 while none is due. */
    uint32_t takeIncrement() noexcept;

private:
    uint32_t size;
    uint64_t unacknowledged = 0;
};

} // namespace vexlo::http2
