#pragma once

namespace vexlo
{

/** True when the X resource (a window, say) was made through the given Xlib connection (a
    Display*): every id a connection makes carries that connection's resource base in the bits
    above its resource mask, which the server hands out per client.
*/
bool isResourceOfConnection (void* display, unsigned long resource);

} // namespace vexlo
