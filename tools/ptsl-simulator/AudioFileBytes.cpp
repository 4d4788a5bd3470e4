/*
 * Builds a complete stereo WAV or AIFF file in memory: makeAudioFile writes the container header
 * with the little-endian or big-endian helpers, then appends every frame of a 440 Hz sine at a
 * quarter of full scale, the same value on both channels. AIFF wants its sample rate as an 80-bit
 * extended float, which putExtended makes from the integer rate.
 */
#include "AudioFileBytes.h"

#include <cmath>
#include <cstring>

namespace vexlo::simulator
{

static constexpr int channels = 2;

static void putLittle (std::vector<uint8_t>& out, uint64_t value, int octets)
{
    for (int i = 0; i < octets; ++i)
        out.push_back (static_cast<uint8_t> (value >> (8 * i)));
}

static void putBig (std::vector<uint8_t>& out, uint64_t value, int octets)
{
    for (int i = octets - 1; i >= 0; --i)
        out.push_back (static_cast<uint8_t> (value >> (8 * i)));
}

static void putText (std::vector<uint8_t>& out, const char* fourCharacters)
{
    out.insert (out.end(), fourCharacters, fourCharacters + 4);
}

// The sample rate as the 80-bit extended float of AIFF's COMM chunk.
static void putExtended (std::vector<uint8_t>& out, int sampleRate)
{
    auto mantissa = static_cast<uint64_t> (sampleRate);
    int exponent = 16383 + 63;

    // Shifts until the top bit is set, as the extended format keeps an explicit leading one: 48000
    // needs 48 shifts, leaving exponent 16398, that is 16383 plus 15. The loop needs a nonzero
    // rate.
    while ((mantissa & (1ull << 63)) == 0)
    {
        mantissa <<= 1;
        --exponent;
    }

    putBig (out, static_cast<uint64_t> (exponent), 2);
    putBig (out, mantissa, 8);
}

static double toneSample (int64_t frame, int sampleRate)
{
    return 0.25 * std::sin (2.0 * 3.141592653589793 * 440.0 * static_cast<double> (frame) / sampleRate);
}

static void putSample (std::vector<uint8_t>& out, double value, int bits, bool isFloat, bool bigEndian)
{
    if (isFloat)
    {
        const auto f = static_cast<float> (value);
        uint32_t raw = 0;
        std::memcpy (&raw, &f, sizeof (raw));
        putLittle (out, raw, 4);
        return;
    }

    const auto scale = static_cast<double> ((1ll << (bits - 1)) - 1);
    // Negative values wrap to two's complement in 64 bits, so their low bytes form the right
    // signed sample: at 16 bits, 0.25 times the scale 32767 rounds to 8192.
    const auto pcm = static_cast<uint64_t> (static_cast<int64_t> (std::lround (value * scale)));

    if (bigEndian)
        putBig (out, pcm, bits / 8);
    else
        putLittle (out, pcm, bits / 8);
}

std::vector<uint8_t> makeAudioFile (AudioContainer container, int sampleRate, int bitsPerSample,
                                    bool isFloat, double seconds)
{
    // Frames are truncated: 2 seconds at 48000 Hz and 16 bits give 96000 frames of 4 bytes, 384000
    // data bytes.
    const auto frames = static_cast<int64_t> (seconds * sampleRate);
    const auto bytesPerFrame = channels * bitsPerSample / 8;
    const auto dataSize = static_cast<uint64_t> (frames * bytesPerFrame);
    const bool aiff = container == AudioContainer::aiff;

    std::vector<uint8_t> out;
    out.reserve (static_cast<size_t> (dataSize) + 64);

    if (aiff)
    {
        putText (out, "FORM");
        // The FORM size counts "AIFF" (4), the COMM chunk with its header (26) and the SSND header
        // with offset and block size (16).
        putBig (out, 4 + 26 + 16 + dataSize, 4);
        putText (out, "AIFF");
        putText (out, "COMM");
        putBig (out, 18, 4);
        putBig (out, channels, 2);
        putBig (out, static_cast<uint64_t> (frames), 4);
        putBig (out, static_cast<uint64_t> (bitsPerSample), 2);
        putExtended (out, sampleRate);
        putText (out, "SSND");
        putBig (out, 8 + dataSize, 4);
        putBig (out, 0, 4);
        putBig (out, 0, 4);
    }
    else
    {
        putText (out, "RIFF");
        // The RIFF size counts "WAVE" (4), the fmt chunk with its header (24) and the data header
        // (8); format tag 3 marks float, 1 integer PCM.
        putLittle (out, 4 + 24 + 8 + dataSize, 4);
        putText (out, "WAVE");
        putText (out, "fmt ");
        putLittle (out, 16, 4);
        putLittle (out, isFloat ? 3 : 1, 2);
        putLittle (out, channels, 2);
        putLittle (out, static_cast<uint64_t> (sampleRate), 4);
        putLittle (out, static_cast<uint64_t> (sampleRate * bytesPerFrame), 4);
        putLittle (out, static_cast<uint64_t> (bytesPerFrame), 2);
        putLittle (out, static_cast<uint64_t> (bitsPerSample), 2);
        putText (out, "data");
        putLittle (out, dataSize, 4);
    }

    for (int64_t frame = 0; frame < frames; ++frame)
    {
        const auto value = toneSample (frame, sampleRate);

        for (int channel = 0; channel < channels; ++channel)
            putSample (out, value, bitsPerSample, isFloat, aiff);
    }

    return out;
}

} // namespace vexlo::simulator
