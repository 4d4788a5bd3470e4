#pragma once

#include "daw/ptsl/PtslMessages.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexlo
{

/** The request in protocol-buffers wire form; an all-empty request gives no octets. */
std::vector<uint8_t> encodeRequest (const PtslRequest& request);

/** Reads a reply. Never fails: malformed input gives whatever fields were read before the fault. */
PtslResponse decodeResponse (const uint8_t* data, size_t size);

PtslResponseHeader decodeResponseHeader (const uint8_t* data, size_t size);

} // namespace vexlo
