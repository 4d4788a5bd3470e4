/*
 * Tracks one peer-granted send window as a signed 64-bit count. This lets consume() and resize()
 * push it below zero while available() reports 0, until grow() brings it back above zero.
 */
#include "daw/http2/SendWindow.h"

#include "daw/http2/Http2Frame.h"

namespace vexlo::http2
{

SendWindow::SendWindow (uint32_t initialSize) noexcept
    : size (initialSize)
{
}

uint32_t SendWindow::available() const noexcept
{
    return size > 0 ? static_cast<uint32_t> (size) : 0;
}

void SendWindow::consume (uint32_t octets) noexcept
{
    size -= octets;
}

bool SendWindow::grow (uint32_t increment) noexcept
{
    if (size + increment > maxWindowSize)
        return false;

    size += increment;
    return true;
}

bool SendWindow::resize (uint32_t oldInitialSize, uint32_t newInitialSize) noexcept
{
    // Example: a window of 100 whose initial size drops from 65535 to 0 becomes -65435, so
    // available() returns 0 until updates add more than 65435.
    const auto resized = size + static_cast<int64_t> (newInitialSize) - static_cast<int64_t> (oldInitialSize);

    if (resized > maxWindowSize)
        return false;

    size = resized;
    return true;
}

} // namespace vexlo::http2
