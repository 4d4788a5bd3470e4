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

    /** True when MPEG audio content (after any ID3v2 tags) starts with a run of at least
        `framesInARun` frames of one stream whose lengths lead from each to the next, or with a
        shorter run that makes up the whole file: a stricter form of the test above, for a
        decoder that must not take a few frame headers followed by other bytes for a track.
    */
    bool startsWithMpegFrameRun (juce::InputStream& content, int framesInARun);
}

} // namespace vexlo
