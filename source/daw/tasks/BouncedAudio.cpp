/*
 * Helps an export wait for a bounced file to be finished and then measure it. waitForStableSize
 * polls the size in 50 ms slices so that a stop is noticed quickly. audioDurationSeconds picks
 * candidate formats by an ASCII extension match and reads the length from the first reader that
 * opens the file.
 */
#include "daw/tasks/BouncedAudio.h"

#include "platform/AsciiText.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace vexlo
{

void waitForStableSize (const juce::File& file, const std::function<bool()>& shouldStop)
{
    // -1 means there is no reading yet, so the first reading can never count as equal.
    juce::int64 lastSize = -1;
    auto stableReadings = 0;

    const auto stopped = [&]
    {
        return shouldStop != nullptr && shouldStop();
    };

    for (auto reading = 0; reading < 10; ++reading)
    {
        for (auto slice = 0; slice < 5; ++slice)
        {
            if (stopped())
                return;

            juce::Thread::sleep (50);
        }

        const auto size = file.getSize();

        // A size of 0 never counts. Readings of 100, 200, 200, 200 end the wait after the fourth,
        // about 1 s in; ten readings cap the wait at about 2.5 s.
        if (size == lastSize && size > 0)
        {
            if (++stableReadings == 2)
                return;
        }
        else
        {
            stableReadings = 0;
            lastSize = size;
        }
    }
}

// The format's own test (AudioFormat::canHandleFile) compares extensions by the user's locale.
static bool hasExtensionOf (const juce::File& file, const juce::AudioFormat& format)
{
    const auto extension = file.getFileExtension();

    for (const auto& formatExtension : format.getFileExtensions())
        if (ascii::equalsIgnoreCase (extension.toRawUTF8(), formatExtension.toRawUTF8()))
            return true;

    return false;
}

double audioDurationSeconds (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (auto* format : formats)
    {
        if (! hasExtensionOf (file, *format))
            continue;

        auto stream = std::make_unique<juce::FileInputStream> (file);

        if (stream->failedToOpen())
            continue;

        // The reader owns the stream, and deletes it when it cannot open the file.
        if (std::unique_ptr<juce::AudioFormatReader> reader { format->createReaderFor (stream.release(), true) })
        {
            // A reader that opened but reports no rate or no samples ends the search with 0
            // instead of trying the next format.
            if (reader->sampleRate > 0.0 && reader->lengthInSamples > 0)
                return static_cast<double> (reader->lengthInSamples) / reader->sampleRate;

            return 0.0;
        }
    }

    return 0.0;
}

} // namespace vexlo
