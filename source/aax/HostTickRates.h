#pragma once

#include <atomic>
#include <cstdint>

namespace vexlo
{

/** The host's ticks per quarter note and per current beat, shared by every instance in the
    process. Only an AAX host's position query writes them; while either is 0 the tempo that
    processBlock reports is the host's own.
*/
extern std::atomic<uint32_t> hostTicksPerQuarter;
extern std::atomic<uint32_t> hostTicksPerBeat;

} // namespace vexlo
