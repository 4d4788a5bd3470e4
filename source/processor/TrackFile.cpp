#include "processor/TrackFile.h"

#include "processor/AudioContent.h"

namespace vexlo
{

TrackFileResult openTrackFile (juce::AudioFormatManager& formats, const juce::File& file,
                               std::unique_ptr<juce::AudioFormatReader>& reader)
{
    reader.reset();
    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (stream->failedToOpen())
        return TrackFileResult::unreadable;

    const auto extension = AudioContent::findFormatExtension (*stream);
    auto* format = extension.isNotEmpty() ? formats.findFormatForFileExtension (extension) : nullptr;

    if (format == nullptr)
        return TrackFileResult::notAudio;

    const auto isWav = extension == ".wav";
    const auto dataStart = isWav ? AudioContent::findWavDataStart (*stream) : (juce::int64) -1;
    const auto fileSize = stream->getTotalLength();

    if (! stream->setPosition (0))
        return TrackFileResult::unreadable;

    reader.reset (format->createReaderFor (stream.release(), true));

    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->numChannels == 0)
    {
        reader.reset();
        return TrackFileResult::notAudio;
    }

    // Samples past the data the file holds would be read as silence, and the made-up length
    // would replace the page's duration of the track.
    const auto bytesPerFrame = (juce::int64) reader->numChannels * (juce::int64) reader->bitsPerSample / 8;

    if (dataStart >= 0 && bytesPerFrame > 0)
        reader->lengthInSamples = juce::jmin (reader->lengthInSamples, juce::jmax ((juce::int64) 0, (fileSize - dataStart) / bytesPerFrame));

    return TrackFileResult::opened;
}

} // namespace vexlo
