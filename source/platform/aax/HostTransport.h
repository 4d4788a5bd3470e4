#pragma once

#include <cstdint>

namespace vexlo::aax
{

/** Result of a transport query: 0 is success, anything else an error from the host. */
using Result = int32_t;
constexpr Result success = 0;

/** Host ticks per quarter note in the transport's tick positions. */
constexpr double ticksPerQuarterNote = 960000.0;

/** The host transport queries that an AAX plug-in's position query relies on. Pro Tools
    implements this interface in its own SDK; this is our own statement of the calls we make,
    so that the position query can be built and tested without that SDK.
*/
class HostTransport
{
public:
    virtual ~HostTransport() = default;

    virtual Result GetCurrentTempo (double* beatsPerMinute) const = 0;
    virtual Result GetTicksPerQuarter (uint32_t* ticks) const = 0;
    virtual Result GetCurrentTicksPerBeat (uint32_t* ticks) const = 0;
    virtual Result GetCurrentMeter (int32_t* numerator, int32_t* denominator) const = 0;
    virtual Result IsTransportPlaying (bool* isPlaying) const = 0;
    virtual Result GetCurrentNativeSampleLocation (int64_t* samplePosition) const = 0;
    virtual Result GetCurrentTickPosition (int64_t* tickPosition) const = 0;
    virtual Result GetCurrentLoopPosition (bool* isLooping, int64_t* loopStartTick, int64_t* loopEndTick) const = 0;
};

} // namespace vexlo::aax
