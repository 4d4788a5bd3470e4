#include "processor/TrackFile.h"

#include "processor/AudioContent.h"
#include "processor/AudioHeaders.h"

namespace vexlo
{

TrackFileResult openTrackFile (juce::AudioFormatManager& formats, const juce::File& file,
                               std::unique_ptr<juce::AudioFormatReader>& reader, bool* lengthIsFromTheData)
{
    reader.reset();
    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (stream->failedToOpen())
        return TrackFileResult::unreadable;

    const auto extension = AudioContent::findFormatExtension (*stream);

    if (extension == ".mp3")
        return TrackFileResult::mpegAudio;

    auto* format = extension.isNotEmpty() ? formats.findFormatForFileExtension (extension) : nullptr;

    if (format == nullptr)
        return TrackFileResult::notAudio;

    const auto isPcm = extension == ".wav" || extension == ".aiff";
    AudioHeaders::PcmLayout layout;

    if (isPcm && AudioHeaders::checkPcmHeader (*stream, extension == ".aiff", layout).isNotEmpty())
        return TrackFileResult::notAudio;

    if (! stream->setPosition (0))
        return TrackFileResult::unreadable;

    reader.reset (format->createReaderFor (stream.release(), true));

    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->numChannels == 0)
    {
        reader.reset();
        return TrackFileResult::notAudio;
    }

    // The reader must see the header as it was checked.
    if (isPcm && ((int) reader->numChannels != layout.numChannels || (int) reader->bitsPerSample != layout.bitsPerSample))
    {
        reader.reset();
        return TrackFileResult::notAudio;
    }

    // Samples past the data the file holds would be read as silence, and the made-up length
    // would replace the page's duration of the track.
    if (isPcm)
        reader->lengthInSamples = juce::jmin (reader->lengthInSamples, layout.framesPresent());

    if (lengthIsFromTheData != nullptr)
        *lengthIsFromTheData = isPcm;

    return TrackFileResult::opened;
}

} // namespace vexlo
