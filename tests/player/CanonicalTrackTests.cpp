/*
 * Checks CanonicalTrack's reader against files built with its own writeHeader and then altered. A
 * whole file reads back with its channels, rate and length, and reads past the end give silence.
 * Any header that does not hold gets no reader at all: wrong magic, version or reserved bytes, a
 * channel count or rate out of range, or a frame count that does not match the bytes present.
 */
#include "PlayerTestSupport.h"

#include "processor/CanonicalTrack.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using vexlo::CanonicalTrack::Format;

/** A canonical file as the decoder writes it, then changed by `alter` (header, then frames). */
juce::File writeCanonical (const juce::String& name, const Format& format, size_t framesWritten,
                           const std::function<void (char*)>& alter = {})
{
    char header[vexlo::CanonicalTrack::headerBytes];
    vexlo::CanonicalTrack::writeHeader (header, format);

    if (alter != nullptr)
        alter (header);

    juce::MemoryOutputStream out;
    out.write (header, sizeof (header));

    // Sample values encode position: frame/1000 plus the channel index. A zero-channel format
    // still writes one value per frame, so that file is refused for its header rather than for
    // being empty.
    for (size_t frame = 0; frame < framesWritten; ++frame)
        for (uint32_t channel = 0; channel < juce::jmax (1u, format.numChannels); ++channel)
            out.writeFloat ((float) frame / 1000.0f + (float) channel);

    const auto file = scratchFolder().getChildFile (uniqueName (name) + ".pcm");
    EXPECT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
    return file;
}

TEST (CanonicalTrack, aWholeFileReadsBackWithItsTrueLength)
{
    // Format is given as channels, rate and frame count, as the reader's fields confirm.
    const auto file = writeCanonical ("whole", { 2, 44100, 1000 }, 1000);
    const auto reader = vexlo::CanonicalTrack::createReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->lengthInSamples, 1000);

    // Past the end comes silence.
    juce::AudioBuffer<float> buffer (2, 20);
    // Reads 20 frames from frame 990 into the buffer's start, using both reader channels.
    ASSERT_TRUE (reader->read (&buffer, 0, 20, 990, true, true));
    // Frame 990 on channel 0 was written as 990/1000 + 0.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.990f);
    // Buffer index 9 is frame 999; on channel 1 that is 0.999 + 1.
    EXPECT_FLOAT_EQ (buffer.getSample (1, 9), 1.999f);
    // Indices 10 to 19 ask for frames 1000 to 1009, past the 1000 written, and come back as zeros.
    EXPECT_EQ (buffer.getMagnitude (10, 10), 0.0f);
}

struct BadHeader
{
    const char* name;
    Format format;
    size_t framesWritten;
    void (*alter) (char*);
};

void PrintTo (const BadHeader& c, std::ostream* os) { *os << c.name; }

class CanonicalTrackHeaders : public ::testing::TestWithParam<BadHeader> {};

TEST_P (CanonicalTrackHeaders, thatDoNotHoldAreRefusedBeforeAnythingIsRead)
{
    const auto& c = GetParam();
    const auto file = writeCanonical (c.name, c.format, c.framesWritten, c.alter);
    EXPECT_EQ (vexlo::CanonicalTrack::createReader (file), nullptr);
}

// Channel counts of 1 and 2 are accepted, and rates between 999 and 768001 exclusive. The frame
// count must equal the frames present, neither more nor fewer.
INSTANTIATE_TEST_SUITE_P (Files, CanonicalTrackHeaders, ::testing::Values (
    BadHeader { "otherMagic", { 2, 44100, 10 }, 10, [] (char* h) { h[0] = 'v'; } },
    BadHeader { "otherVersion", { 2, 44100, 10 }, 10, [] (char* h) { h[8] = 2; } },
    BadHeader { "reservedNotZero", { 2, 44100, 10 }, 10, [] (char* h) { h[20] = 1; } },
    BadHeader { "noChannels", { 0, 44100, 10 }, 10, nullptr },
    BadHeader { "threeChannels", { 3, 44100, 10 }, 10, nullptr },
    BadHeader { "rateTooLow", { 2, 999, 10 }, 10, nullptr },
    BadHeader { "rateTooHigh", { 2, 768001, 10 }, 10, nullptr },
    BadHeader { "noFrames", { 2, 44100, 0 }, 0, nullptr },
    BadHeader { "fewerFramesThanAnnounced", { 2, 44100, 11 }, 10, nullptr },
    BadHeader { "moreFramesThanAnnounced", { 2, 44100, 9 }, 10, nullptr },
    // A count whose byte size wraps round to the file's size in 64 bits.
    BadHeader { "countThatOverflows", { 1, 44100, 10 }, 10, [] (char* h) { h[31] = 0x40; } },
    BadHeader { "headerOfZeros", { 2, 44100, 0 }, 0, [] (char* h) { std::memset (h + 8, 0, 24); } }),
    [] (const auto& info) { return std::string (info.param.name); });

} // namespace
