/*
 * Turns a bounce request into a file: bounce reads the folder, file type, bit depth, sample rate
 * and time range from the request, builds the bytes with makeAudioFile and writes them, either all
 * of them or, under a "grow" rule, only the first eleventh. The rest goes to a thread running
 * appendSlowly. Those threads are kept in growing under the lock and all joined when the writer is
 * destroyed, so each file is complete by then.
 */
#include "BounceWriter.h"

#include "AudioFileBytes.h"

#include <chrono>

namespace vexlo::simulator
{

static constexpr double defaultBounceSeconds = 2.0;
static constexpr int growSteps = 10;

static juce::String extensionFor (const juce::String& fileType)
{
    if (fileType == "EMFType_AIFF")
        return "aif";

    return fileType == "EMFType_MP3" ? "mp3" : "wav";
}

// Takes the text after "SR_" as the rate, so "SR_44100" gives 44100; anything without a positive
// number there gives 48000.
static int sampleRateFor (const juce::String& token)
{
    const auto rate = token.fromFirstOccurrenceOf ("SR_", false, false).getIntValue();
    return rate > 0 ? rate : 48000;
}

static double lengthFor (const juce::var& request)
{
    if (! request.hasProperty ("start_time") || ! request.hasProperty ("end_time"))
        return defaultBounceSeconds;

    const auto start = request["start_time"]["location"].toString().getDoubleValue();
    const auto end = request["end_time"]["location"].toString().getDoubleValue();
    // An end that is not after the start gives the default length.
    return end > start ? end - start : defaultBounceSeconds;
}

static juce::String proToolsName (const juce::String& fileName, const juce::String& extension)
{
    const auto base = fileName.isEmpty() ? juce::String ("Bounce") : fileName;
    // "mix" becomes "Mix_01.wav" and an empty name becomes "Bounce_01.wav".
    return base.substring (0, 1).toUpperCase() + base.substring (1) + "_01." + extension;
}

BounceWriter::~BounceWriter()
{
    // Held while joining so bounce cannot add a thread meanwhile; appendSlowly never takes the
    // lock, so the join cannot deadlock.
    const std::lock_guard<std::mutex> guard (lock);

    for (auto& thread : growing)
        thread.join();
}

std::string BounceWriter::bounce (const juce::var& request, const Rule& rule)
{
    const auto directory = request["location_info"]["directory"].toString();

    if (! juce::File::isAbsolutePath (directory))
        return "bounce directory is not an absolute path";

    const auto fileType = request["file_type"].toString();
    const auto extension = extensionFor (fileType);

    if (rule.bounce == "none" || extension == "mp3")
        return {};

    const auto name = rule.outputName.empty() ? proToolsName (request["file_name"].toString(), extension)
                                              : juce::String (rule.outputName);
    const auto file = juce::File (directory).getChildFile (juce::File::createLegalFileName (name));

    const auto bitDepth = request["audio_info"]["bit_depth"].toString();
    const bool isFloat = bitDepth == "Bit32Float" && extension == "wav";
    // Bit32Float gives 32 bits but float only for WAV, so an AIFF gets 32-bit integer PCM; any
    // text other than Bit16 and Bit32Float gives 24.
    const int bits = bitDepth == "Bit16" ? 16 : (bitDepth == "Bit32Float" ? 32 : 24);

    auto bytes = makeAudioFile (extension == "aif" ? AudioContainer::aiff : AudioContainer::wav,
                                sampleRateFor (request["audio_info"]["sample_rate"].toString()),
                                bits, isFloat, lengthFor (request));

    const auto firstPart = rule.bounce == "grow" ? bytes.size() / (growSteps + 1) : bytes.size();

    if (! file.getParentDirectory().createDirectory()
        || ! file.replaceWithData (bytes.data(), firstPart))
        return "could not write " + file.getFullPathName().toStdString();

    if (firstPart < bytes.size())
    {
        const std::lock_guard<std::mutex> guard (lock);
        growing.emplace_back (&BounceWriter::appendSlowly, this, file, std::move (bytes), firstPart);
    }

    return {};
}

void BounceWriter::appendSlowly (juce::File file, std::vector<uint8_t> bytes, size_t written)
{
    // Rounded up so ten steps cover the rest: 384044 bytes leave 349131 after the first 34913,
    // written in steps of 34914, each after 100 ms.
    const auto step = (bytes.size() - written + growSteps - 1) / growSteps;

    while (written < bytes.size())
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        const auto count = std::min (step, bytes.size() - written);
        file.appendData (bytes.data() + written, count);
        written += count;
    }
}

} // namespace vexlo::simulator
