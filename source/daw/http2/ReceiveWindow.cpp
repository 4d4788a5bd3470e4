/*
 * Counts DATA octets received against one fixed window and hands them back as a single
 * WINDOW_UPDATE increment.
 */
#include "daw/http2/ReceiveWindow.h"

namespace vexlo::http2
{

ReceiveWindow::ReceiveWindow (uint32_t windowSize) noexcept
    : size (windowSize)
{
}

bool ReceiveWindow::receive (uint32_t octets) noexcept
{
    unacknowledged += octets;
    return unacknowledged <= size;
}

uint32_t ReceiveWindow::takeIncrement() noexcept
{
    // With a 65,535 window, increments start at 32,767 octets.
    if (unacknowledged == 0 || unacknowledged < size / 2)
        return 0;

    const auto increment = static_cast<uint32_t> (unacknowledged);
    unacknowledged = 0;
    return increment;
}

} // namespace vexlo::http2
