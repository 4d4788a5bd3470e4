/*
 * Decodes an MPEG audio file into a canonical track. It first checks for a run of chained frame
 * headers with its own scanner, then opens the file with libmpg123 limited to float32 output. It
 * reads fixed-size blocks, creates the writer on the first format report, and stops at end of
 * stream, at a decoding error or at a second format change. The result separates refusal,
 * unreadable input and output failure.
 */
#include "Mp3Decoder.h"

#include "CanonicalTrackWriter.h"
#include "processor/AudioContent.h"
#include "processor/CanonicalTrack.h"

#include <mpg123.h>

#include <memory>
#include <vector>

namespace vexlo
{

namespace
{
    // Frames that must chain from the stream's start (about 0.8 s at 44.1 kHz): random bytes
    // after a few real headers never pass, every real stream does.
    constexpr int framesToTrust = 32;

    // Closes the open stream, then frees the handle.
    struct HandleDeleter
    {
        void operator() (mpg123_handle* handle) const
        {
            mpg123_close (handle);
            mpg123_delete (handle);
        }
    };

    // Clears every output format, then enables float32 mono and stereo at each rate the library
    // lists, so any other output is ruled out and `mpg123_read` always fills the buffer with
    // floats.
    bool acceptOnlyFloat (mpg123_handle* handle)
    {
        if (mpg123_format_none (handle) != MPG123_OK)
            return false;

        const long* rates = nullptr;
        size_t numRates = 0;
        mpg123_rates (&rates, &numRates);

        for (size_t i = 0; i < numRates; ++i)
            if (mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
                return false;

        return true;
    }
}

DecoderOutcome decodeMp3 (const juce::File& input, const juce::File& output)
{
    {
        // The check stream is scoped so that it closes before libmpg123 opens the same file.
        juce::FileInputStream stream (input);

        if (stream.failedToOpen())
            return DecoderOutcome::inputUnreadable;

        if (! AudioContent::startsWithMpegFrameRun (stream, framesToTrust))
            return DecoderOutcome::refused;
    }

    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, HandleDeleter> handle (mpg123_new (nullptr, &error));

    // `MPG123_QUIET` silences the library's messages, and `MPG123_GAPLESS` trims encoder delay and
    // padding where the headers give them.
    if (handle == nullptr
        || mpg123_param (handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0) != MPG123_OK
        || ! acceptOnlyFloat (handle.get()))
        return DecoderOutcome::refused;

    if (mpg123_open (handle.get(), input.getFullPathName().toRawUTF8()) != MPG123_OK)
        return DecoderOutcome::inputUnreadable;

    long rate = 0;
    int channels = 0, encoding = 0;
    std::unique_ptr<CanonicalTrackWriter> writer;
    // 32768 floats is 128 KiB, or 16384 stereo frames per read.
    std::vector<float> decoded (32768);

    for (;;)
    {
        size_t bytes = 0;
        const auto result = mpg123_read (handle.get(), reinterpret_cast<unsigned char*> (decoded.data()),
                                         decoded.size() * sizeof (float), &bytes);

        // The first format report creates the writer, and any later one ends decoding.
        if (result == MPG123_NEW_FORMAT)
        {
            // A stream that changes its format midway has stopped being this track.
            if (writer != nullptr)
                break;

            // Only float32 with one or two channels at a rate the canonical format accepts goes
            // on; anything else is refused before any output is written.
            if (mpg123_getformat (handle.get(), &rate, &channels, &encoding) != MPG123_OK
                || encoding != MPG123_ENC_FLOAT_32 || channels < 1 || channels > 2
                || rate < (long) CanonicalTrack::minSampleRate || rate > (long) CanonicalTrack::maxSampleRate)
                return DecoderOutcome::refused;

            writer = std::make_unique<CanonicalTrackWriter> (output, channels, (int) rate);

            if (! writer->openedOk())
                return DecoderOutcome::outputFailed;
        }

        // Bytes that arrive before any format report have no writer to go to and are dropped.
        if (bytes > 0 && writer != nullptr)
        {
            // Example: 8192 bytes of stereo float32 is 8192 / (4 * 2) = 1024 frames.
            const auto frames = (int) (bytes / (sizeof (float) * (size_t) channels));

            if (! writer->write (decoded.data(), frames))
                return DecoderOutcome::outputFailed;
        }

        if (result == MPG123_DONE)
            break;

        // A decoding error after the trusted start ends the track where it broke.
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            break;
    }

    // A stream that yields no format or no frames counts as refused, not as an empty track.
    if (writer == nullptr || writer->getNumFrames() == 0)
        return DecoderOutcome::refused;

    return writer->finish() ? DecoderOutcome::decoded : DecoderOutcome::outputFailed;
}

} // namespace vexlo
