#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** A whole file as standard Base64 text (A-Z, a-z, 0-9, "+", "/", "=" padding, no line breaks).
    A file that can't be opened or read to its end gives the empty text.

    Made for recordings of several megabytes on the message thread: the file is read in small
    blocks and encoded straight into the text, so the only large allocation is the text itself.
*/
juce::String fileToBase64Text (const juce::File& file);

} // namespace vexlo
