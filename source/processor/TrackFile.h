#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace vexlo
{

/** How opening a downloaded track ended. */
enum class TrackFileResult
{
    opened,
    unreadable, // the file cannot be opened for reading
    notAudio,   // no registered format's reader opens it as content of its own format, or its header fails the checks
    mpegAudio   // MPEG audio, which is not given to JUCE's reader (see Mp3Decoder)
};

/** Opens a downloaded track with the reader of the format its content is in (see AudioContent),
    and with no other, once its header has passed the checks of AudioHeaders. The reader's length
    is what the file really holds: a WAV header written before its length was known claims
    0xFFFFFFFF bytes of data, and a file cut short claims more than it has. Only for WAV and AIFF
    is the length measured against the data (`lengthIsFromTheData`); the compressed formats give
    the one their headers claim.

    Runs in the track decoder's process only: the readers trust what they read.
*/
TrackFileResult openTrackFile (juce::AudioFormatManager& formats, const juce::File& file,
                               std::unique_ptr<juce::AudioFormatReader>& reader, bool* lengthIsFromTheData = nullptr);

} // namespace vexlo
