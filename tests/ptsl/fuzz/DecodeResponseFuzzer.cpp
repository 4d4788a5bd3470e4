// libFuzzer entry: PTSL replies of any shape must decode without reading outside the input.

#include "daw/ptsl/PtslCodec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    vexlo::decodeResponse (data, size);
    vexlo::decodeResponseHeader (data, size);
    return 0;
}
