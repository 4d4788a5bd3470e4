#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** How decoding in the track decoder ended; the process exits with the matching code. */
enum class DecoderOutcome { decoded, refused, inputUnreadable, outputFailed };

/** Decodes MPEG audio (layers I to III, MPEG 1, 2 and 2.5) with libmpg123 into a canonical
    file. libmpg123 reads any number of ID3v2 tags (with footers), the Xing, Info and LAME
    headers of VBR and gapless files, and gives the true length.

    Only a stream that starts with a long run of chained frames is taken, so that a few frame
    headers followed by anything else never play; a stream that breaks off later (its format
    changes, or the decoder fails) ends there, with the frames decoded before the break.
*/
DecoderOutcome decodeMp3 (const juce::File& input, const juce::File& output);

} // namespace vexlo
