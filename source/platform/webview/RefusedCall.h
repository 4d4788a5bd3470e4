#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace vexlo
{

/** The promise id of a call that is refused unparsed (too long or nested too deeply), read as
    the parser would read it: the number under "resultId" in the object under "payload",
    beside "eventId" "__juce__invoke". A single pass that recurses nowhere and copies nothing
    but the id; a text of any other shape, or an id that is not a number, gives nothing.
*/
std::optional<juce::var> readRefusedCallId (const juce::String& messageText);

} // namespace vexlo
