#pragma once

#include <cstdint>

namespace vexlo::http2
{

/** Send-side flow control for one window (a stream's or the connection's): how many octets of
    DATA the peer lets us send before its next WINDOW_UPDATE.

    The window may go below zero when the peer lowers its initial stream window while a stream
    is open; nothing may then be sent until updates have raised it again.
*/
class SendWindow
{
public:
    explicit SendWindow (uint32_t initialSize) noexcept;

    /** Octets that may be sent now. */
    uint32_t available() const noexcept;

    void consume (uint32_t octets) noexcept;

    /** A WINDOW_UPDATE's increment. False when it would take the window past 2^31 - 1, which
        the peer may never do.
    */
    bool grow (uint32_t increment) noexcept;

    /** A new SETTINGS_INITIAL_WINDOW_SIZE changes an open stream's window by the difference. */
    bool resize (uint32_t oldInitialSize, uint32_t newInitialSize) noexcept;

private:
    int64_t size;
};

} // namespace vexlo::http2
