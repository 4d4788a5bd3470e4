#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** The value as JSON text that the page's JSON.parse accepts: object keys in the order they
    were set, non-finite doubles and an empty var as null, all on one line and pure ASCII.
*/
juce::String toPageJson (const juce::var& value);

} // namespace vexlo
