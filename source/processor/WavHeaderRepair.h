#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** Makes a RIFF WAV file whose writing broke off whole again: its data chunk (the last chunk)
    is cut to the whole sample frames that reached the file, and the RIFF and data sizes in the
    header are set to match, whatever they said before.

    Returns the sample frames the file then holds, or -1 when the file has no RIFF/WAVE header
    with a format and a data chunk, or cannot be rewritten.
*/
juce::int64 fitWavHeaderToData (const juce::File& file);

} // namespace vexlo
