#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** True when the JSON text nests arrays and objects no deeper than maximumDepth.

    A single pass that allocates nothing and recurses nowhere, so text from a page can be
    measured before the recursive parser ever sees it. Brackets inside strings do not count;
    strings are read as JUCE's parser reads them (double or single quotes, a backslash escapes
    the character after it). Text that is not JSON may pass: the parser then rejects it.
*/
bool isNestedNoDeeperThan (const juce::String& jsonText, int maximumDepth);

} // namespace vexlo
