// Reads the connection's resource base and mask, which only Xlib's own header for extensions
// declares; kept apart from every JUCE header, which see the connection as opaque.
#include "platform/webview/XResourceOwner.h"

#include <X11/Xlibint.h>

namespace vexlo
{

bool isResourceOfConnection (void* display, unsigned long resource)
{
    const auto* connection = static_cast<const _XDisplay*> (display);
    return (resource & ~connection->resource_mask) == connection->resource_base;
}

} // namespace vexlo
