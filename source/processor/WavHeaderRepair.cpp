#include "processor/WavHeaderRepair.h"

namespace vexlo
{

namespace
{
    constexpr juce::int64 riffSizePosition = 4;

    struct DataChunk
    {
        juce::int64 sizePosition = -1; // of the data chunk's size field
        int blockAlign = 0;
    };

    juce::String readChunkId (juce::InputStream& in)
    {
        char id[4] {};
        return in.read (id, 4) == 4 ? juce::String (id, 4) : juce::String();
    }

    /** Walks the chunks up to the data chunk. */
    DataChunk findDataChunk (juce::InputStream& in)
    {
        DataChunk chunk;

        if (readChunkId (in) != "RIFF")
            return chunk;

        in.readInt();

        if (readChunkId (in) != "WAVE")
            return chunk;

        while (! in.isExhausted())
        {
            const auto id = readChunkId (in);
            const auto sizePosition = in.getPosition();
            const auto size = static_cast<juce::int64> (static_cast<juce::uint32> (in.readInt()));

            if (id == "data")
            {
                if (chunk.blockAlign > 0)
                    chunk.sizePosition = sizePosition;

                return chunk;
            }

            if (id == "fmt " && size >= 16)
            {
                in.skipNextBytes (12); // format tag, channels, sample rate, bytes per second
                chunk.blockAlign = static_cast<int> (static_cast<juce::uint16> (in.readShort()));
            }

            // Chunks are padded to an even length.
            if (! in.setPosition (sizePosition + 4 + size + (size & 1)))
                break;
        }

        return chunk;
    }
}

juce::int64 fitWavHeaderToData (const juce::File& file)
{
    DataChunk chunk;
    juce::int64 fileSize = 0;

    {
        juce::FileInputStream in (file);

        if (in.failedToOpen())
            return -1;

        fileSize = in.getTotalLength();
        chunk = findDataChunk (in);
    }

    if (chunk.sizePosition < 0)
        return -1;

    // The header's own data size is no guide: a writer whose stream failed cannot write it again.
    const auto dataStart = chunk.sizePosition + 4;
    const auto bytesPresent = juce::jmax<juce::int64> (0, fileSize - dataStart);
    const auto frames = bytesPresent / chunk.blockAlign;
    const auto dataBytes = frames * chunk.blockAlign;
    const auto newSize = dataStart + dataBytes;

    // Shrinking and overwriting take no new space, so this works on the full disk that broke
    // the recording off.
    juce::FileOutputStream out (file);

    if (out.failedToOpen()
        || ! out.setPosition (newSize) || out.truncate().failed()
        || ! out.setPosition (riffSizePosition) || ! out.writeInt (static_cast<int> (newSize - 8))
        || ! out.setPosition (chunk.sizePosition) || ! out.writeInt (static_cast<int> (dataBytes)))
        return -1;

    out.flush();
    return out.getStatus().wasOk() ? frames : -1;
}

} // namespace vexlo
