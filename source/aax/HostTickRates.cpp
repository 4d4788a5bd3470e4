/*
 * Defines the two process-wide tick counters declared in the header, both starting at zero.
 */
#include "HostTickRates.h"

namespace vexlo
{

std::atomic<uint32_t> hostTicksPerQuarter { 0 };
std::atomic<uint32_t> hostTicksPerBeat { 0 };

} // namespace vexlo
