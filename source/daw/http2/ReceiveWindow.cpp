#include "daw/http2/ReceiveWindow.h"

#include "daw/http2/Http2Frame.h"

namespace vexlo::http2
{

ReceiveWindow::ReceiveWindow (uint32_t windowSize) noexcept
    : size (windowSize)
{
}

uint32_t ReceiveWindow::consume (uint32_t octets) noexcept
{
    unacknowledged += octets;

    if (unacknowledged == 0 || unacknowledged < size / 2)
        return 0;

    // A peer that overran the window is not given more than the protocol's largest increment.
    const auto increment = unacknowledged < maxWindowSize ? static_cast<uint32_t> (unacknowledged) : maxWindowSize;
    unacknowledged -= increment;
    return increment;
}

} // namespace vexlo::http2
