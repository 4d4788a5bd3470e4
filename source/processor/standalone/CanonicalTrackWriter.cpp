/*
 * Writes a canonical track file in a fixed order. The constructor reserves a zeroed header,
 * `write` appends raw float frames and counts them in `format`, and `finish` rewrites the header
 * at offset 0 and closes the file. Callers check `openedOk`, write any number of times, then call
 * `finish` once.
 */
#include "CanonicalTrackWriter.h"

namespace vexlo
{

CanonicalTrackWriter::CanonicalTrackWriter (const juce::File& file, int numChannels, int sampleRate)
{
    format.numChannels = (uint32_t) numChannels;
    format.sampleRate = (uint32_t) sampleRate;

    // `juce::FileOutputStream` appends to an existing file, so the old file is removed to start
    // the track at offset 0.
    file.deleteFile();
    // The 1 MiB argument is the stream's write buffer size.
    out = std::make_unique<juce::FileOutputStream> (file, 1 << 20);

    // Zeros in place of the header until the length is known: a file left behind half
    // written never passes the reader's checks.
    char header[CanonicalTrack::headerBytes] = {};

    if (out->openedOk())
        out->write (header, sizeof (header));
}

bool CanonicalTrackWriter::write (const float* interleaved, int numFrames)
{
    if (numFrames <= 0)
        return true;

    format.numFrames += (uint64_t) numFrames;
    // For example, 512 stereo frames make 1024 floats, which is 4096 bytes.
    const auto numSamples = (size_t) numFrames * format.numChannels;

   #if JUCE_LITTLE_ENDIAN
    // On little-endian machines the memory layout already matches the file, so the samples go out
    // as one block.
    return out->write (interleaved, numSamples * sizeof (float));
   #else
    // On big-endian machines each sample goes through `writeFloat`, which JUCE writes in
    // little-endian order.
    for (size_t i = 0; i < numSamples; ++i)
        if (! out->writeFloat (interleaved[i]))
            return false;

    return true;
   #endif
}

bool CanonicalTrackWriter::write (const float* const* channels, int numFrames)
{
    // The scratch buffer only grows, so repeated calls of the same size do not reallocate.
    if (numFrames > scratchFrames)
    {
        scratch.realloc ((size_t) numFrames * format.numChannels);
        scratchFrames = numFrames;
    }

    // Interleaves the channels: with stereo, frame 3 of channel 1 lands at index 3 * 2 + 1 = 7.
    for (int frame = 0; frame < numFrames; ++frame)
        for (uint32_t channel = 0; channel < format.numChannels; ++channel)
            scratch[(size_t) frame * format.numChannels + channel] = channels[channel][frame];

    return write (scratch.get(), numFrames);
}

bool CanonicalTrackWriter::finish()
{
    char header[CanonicalTrack::headerBytes];
    CanonicalTrack::writeHeader (header, format);

    // Fails if any earlier write left the stream in error, so a file with missing data never gets
    // a valid header.
    if (! out->getStatus().wasOk() || ! out->setPosition (0) || ! out->write (header, sizeof (header)))
        return false;

    out->flush();
    const auto ok = out->getStatus().wasOk();
    // Closes the file; `finish` is the last call made on this writer.
    out.reset();
    return ok;
}

} // namespace vexlo
