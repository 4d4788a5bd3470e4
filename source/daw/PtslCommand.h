#pragma once

namespace vexlo
{

/** The identifiers of the Pro Tools scripting commands this plug-in sends. */
namespace PtslCommand
{
    enum : int
    {
        exportMix            = 28,
        setPlaybackMode      = 32,
        getSessionName       = 42,
        getTransportState    = 59,
        clearMarkers         = 61,
        togglePlayState      = 64,
        getMarkers           = 69,
        registerConnection   = 70,
        createMarker         = 71,
        setTimelineSelection = 81,
        getTimelineSelection = 131
    };
}

} // namespace vexlo
