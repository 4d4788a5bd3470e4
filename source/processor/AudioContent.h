#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** Tells audio formats apart by what a file holds, never by its name, so that each format's
    reader is given only content of its own. The readers cannot be left to decide alone: JUCE's
    MP3 reader takes almost any binary (random bytes, a program, an Ogg Opus file) for MPEG audio
    and decodes it into noise far beyond full scale.
*/
namespace AudioContent
{
    /** The file extension of the format whose signature the content carries at its start:
        ".wav" (RIFF or RF64 and WAVE), ".aiff" (FORM and AIFF or AIFC), ".ogg" (OggS), ".wma" (an
        ASF header), ".flac" (fLaC) or ".mp3"; empty when it carries none of them. FLAC and MPEG
        audio may follow ID3v2 tags. MPEG audio counts only as several consecutive frame headers
        of one stream whose frame lengths lead from each to the next (or a shorter run of them
        that makes up the whole file). Reads from the start of the stream, which must be seekable.
    */
    juce::String findFormatExtension (juce::InputStream& content);

    /** Where the sample data of a RIFF or RF64 WAV file starts (just after the header of its
        "data" chunk), or -1 when there is none.
    */
    juce::int64 findWavDataStart (juce::InputStream& content);
}

} // namespace vexlo
