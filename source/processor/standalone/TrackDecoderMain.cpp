/*  vexlo-track-decoder: decodes one downloaded track into the player's canonical file.

    Usage: vexlo-track-decoder <download> <canonical file>

    Started by the plug-in (TrackDecoder) with a pipe on its standard input that the plug-in
    holds open; it ends as soon as that pipe closes, so it never outlives the plug-in. The exit
    code says how decoding ended (TrackDecoder::exit...). The decoders of other projects run
    here and nowhere else: whatever they do with a file costs this process only.
*/

#include "Mp3Decoder.h"
#include "CanonicalTrackWriter.h"
#include "processor/CanonicalTrack.h"
#include "processor/TrackDecoder.h"
#include "processor/TrackFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <poll.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
 #define VEXLO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define VEXLO_ADDRESS_SANITIZER 1
 #endif
#endif

#if VEXLO_ADDRESS_SANITIZER
// AddressSanitizer reserves terabytes of address space, so an address-space limit cannot be set
// under it: its own allocator limits stand in.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=1024:hard_rss_limit_mb=1536:detect_leaks=0";
}
#endif

namespace
{
using namespace vexlo;

constexpr int framesPerPass = 16384;

void setLimit (int resource, rlim_t value)
{
    const rlimit limit { value, value };
    setrlimit (resource, &limit);
}

void limitThisProcess()
{
   #if ! VEXLO_ADDRESS_SANITIZER
    setLimit (RLIMIT_AS, (rlim_t) TrackDecoder::memoryLimitBytes);
   #endif
    setLimit (RLIMIT_CPU, (rlim_t) TrackDecoder::cpuLimitSeconds);
    setLimit (RLIMIT_FSIZE, (rlim_t) TrackDecoder::maxOutputBytes);
    setLimit (RLIMIT_CORE, 0);

    // The plug-in ends a decoder that runs past its wall time; this holds should it not.
    alarm ((unsigned) (TrackDecoder::wallLimitMs / 1000 + 10));
}

/** Ends the process when the plug-in's end of the pipe on standard input closes. */
void watchLifeline()
{
    std::thread ([]
    {
        for (;;)
        {
            pollfd fd { STDIN_FILENO, POLLIN, 0 };

            if (poll (&fd, 1, -1) < 0)
                continue;

            char byte;

            if ((fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 || read (STDIN_FILENO, &byte, 1) <= 0)
                _exit (TrackDecoder::exitRefused);
        }
    }).detach();
}

/** True when every sample of the pass is zero. */
bool isSilent (const juce::AudioBuffer<float>& buffer, int frames)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        if (buffer.findMinMax (channel, 0, frames) != juce::Range<float>())
            return false;

    return true;
}

DecoderOutcome decodeWithReader (juce::AudioFormatReader& reader, const juce::File& output, bool lengthIsFromTheData)
{
    const auto rate = std::round (reader.sampleRate);

    if (! (rate >= CanonicalTrack::minSampleRate && rate <= CanonicalTrack::maxSampleRate) || reader.lengthInSamples <= 0)
        return DecoderOutcome::refused;

    // The player renders the first two channels; the others are not kept.
    const auto channels = (int) juce::jmin (reader.numChannels, CanonicalTrack::maxChannels);
    CanonicalTrackWriter writer (output, channels, (int) rate);

    if (! writer.openedOk())
        return DecoderOutcome::outputFailed;

    juce::AudioBuffer<float> buffer (channels, framesPerPass);

    for (juce::int64 position = 0; position < reader.lengthInSamples;)
    {
        const auto frames = (int) juce::jmin ((juce::int64) framesPerPass, reader.lengthInSamples - position);

        if (! reader.read (buffer.getArrayOfWritePointers(), channels, position, frames))
            break;

        // A compressed file's header may claim far more than the file holds, and the readers
        // give silence past the data: once all of it is read, silence is the end of the track.
        if (! lengthIsFromTheData && reader.input != nullptr && reader.input->isExhausted() && isSilent (buffer, frames))
            break;

        if (! writer.write (buffer.getArrayOfReadPointers(), frames))
            return DecoderOutcome::outputFailed;

        position += frames;
    }

    if (writer.getNumFrames() == 0)
        return DecoderOutcome::refused;

    return writer.finish() ? DecoderOutcome::decoded : DecoderOutcome::outputFailed;
}

DecoderOutcome decode (const juce::File& input, const juce::File& output)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader;
    bool lengthIsFromTheData = false;

    switch (openTrackFile (formats, input, reader, &lengthIsFromTheData))
    {
        case TrackFileResult::opened:     return decodeWithReader (*reader, output, lengthIsFromTheData);
        case TrackFileResult::mpegAudio:  return decodeMp3 (input, output);
        case TrackFileResult::unreadable: return DecoderOutcome::inputUnreadable;
        case TrackFileResult::notAudio:   break;
    }

    return DecoderOutcome::refused;
}

int exitCodeOf (DecoderOutcome outcome)
{
    switch (outcome)
    {
        case DecoderOutcome::decoded:         return TrackDecoder::exitDecoded;
        case DecoderOutcome::inputUnreadable: return TrackDecoder::exitInputUnreadable;
        case DecoderOutcome::outputFailed:    return TrackDecoder::exitOutputFailed;
        case DecoderOutcome::refused:         break;
    }

    return TrackDecoder::exitRefused;
}
} // namespace

int main (int argc, char** argv)
{
    limitThisProcess();

    if (argc != 3)
        return TrackDecoder::exitRefused;

    watchLifeline();

    const juce::File input (juce::String::fromUTF8 (argv[1]));
    const juce::File output (juce::String::fromUTF8 (argv[2]));
    const auto code = exitCodeOf (decode (input, output));

    if (code != TrackDecoder::exitDecoded)
        output.deleteFile();

    // No static destruction: nothing is left to tidy, and the watching thread still runs.
    _exit (code);
}
