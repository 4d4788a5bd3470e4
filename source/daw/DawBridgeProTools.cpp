// The bridge as the plug-in builds it: over Pro Tools' scripting service on this machine.

#include "daw/DawBridge.h"
#include "daw/ProToolsAdapter.h"

namespace vexlo
{

DawBridge::DawBridge (SharedPlaybackState& state)
    : DawBridge (state, makeProToolsAdapter())
{
}

std::unique_ptr<ProToolsAdapter> DawBridge::makeProToolsAdapter()
{
    return std::make_unique<ProToolsAdapter> ("localhost");
}

} // namespace vexlo
