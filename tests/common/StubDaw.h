#pragma once

#include "common/FakeDawAdapter.h"
#include "daw/DawBridge.h"
#include "processor/VexloProcessor.h"

#include <memory>

namespace vexlo::test
{

/** Gives the processor a worker over a DAW that is never there (connecting fails at once) in
    place of its Pro Tools one, before the worker has started. For tests of the processor that
    do not exercise the DAW, so that its worker reaches for nothing on the machine's network.
*/
inline void useStubDaw (VexloProcessor& processor)
{
    processor.dawBridge = std::make_unique<DawBridge> (processor.sharedState, std::make_unique<FakeDawAdapter>());
}

} // namespace vexlo::test
