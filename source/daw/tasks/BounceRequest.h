#pragma once

#include "daw/DawAdapter.h"

#include <juce_core/juce_core.h>

namespace vexlo
{

/** The body of Pro Tools' export-mix command for a bounce into the folder: every value a
    string, the bit depth left out for MP3, the sample rate only when Pro Tools offers it,
    and a range only when the end lies after the start.
*/
juce::var makeBounceRequest (const ExportRequest& request, const juce::File& folder);

} // namespace vexlo
