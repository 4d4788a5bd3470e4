#include "processor/SavedStateGate.h"

#include <cstring>

namespace vexlo
{

namespace
{
    /** Walks the bytes as JUCE's ValueTree and var readers would, without trusting any count:
        every read must fall inside the section, every text must be valid UTF-8, and nesting is
        limited. Counts are checked against the bytes left, since every element takes at least one.
    */
    class ValueTreeWalk
    {
    public:
        ValueTreeWalk (const uint8_t* start, size_t size) : data (start), remaining (size) {}

        bool tree (int depth)
        {
            juce::String type;

            if (depth > SavedStateGate::maxNesting || ! text (type))
                return false;

            // JUCE reads an empty type as the end of a list of children.
            if (type.isEmpty())
                return true;

            int numProperties = 0;

            if (! count (numProperties))
                return false;

            for (int i = 0; i < numProperties; ++i)
            {
                juce::String name;

                if (! text (name) || name.isEmpty() || ! value (depth + 1))
                    return false;
            }

            int numChildren = 0;

            if (! count (numChildren))
                return false;

            for (int i = 0; i < numChildren; ++i)
                if (! tree (depth + 1))
                    return false;

            return true;
        }

        bool atEnd() const noexcept { return remaining == 0; }

    private:
        enum Marker : uint8_t { intMarker = 1, trueMarker, falseMarker, doubleMarker, stringMarker,
                                int64Marker, arrayMarker, binaryMarker };

        bool value (int depth)
        {
            int numBytes = 0;

            if (depth > SavedStateGate::maxNesting || ! compressedInt (numBytes))
                return false;

            if (numBytes <= 0)
                return true; // an empty var, nothing more is read

            uint8_t marker = 0;

            if (! bytes (&marker, 1))
                return false;

            switch (marker)
            {
                case intMarker:     return skip (4);
                case int64Marker:   return skip (8);
                case doubleMarker:  return skip (8);
                case trueMarker:
                case falseMarker:   return true;

                case stringMarker:
                {
                    const auto length = static_cast<size_t> (numBytes - 1);

                    if (length > remaining)
                        return false;

                    // JUCE takes the bytes up to the first NUL as UTF-8.
                    const auto* start = reinterpret_cast<const char*> (data);
                    const auto textLength = strnlen (start, length);

                    if (! juce::CharPointer_UTF8::isValidString (start, static_cast<int> (textLength)))
                        return false;

                    return skip (length);
                }

                case arrayMarker:
                {
                    int numElements = 0;

                    if (! count (numElements))
                        return false;

                    for (int i = 0; i < numElements; ++i)
                        if (! value (depth + 1))
                            return false;

                    return true;
                }

                case binaryMarker:
                default:
                    return skip (static_cast<size_t> (numBytes - 1));
            }
        }

        /** A count of elements that each take at least one byte. */
        bool count (int& result)
        {
            return compressedInt (result) && result >= 0 && static_cast<size_t> (result) <= remaining;
        }

        bool compressedInt (int& result)
        {
            uint8_t sizeByte = 0;

            if (! bytes (&sizeByte, 1))
                return false;

            result = 0;

            if (sizeByte == 0)
                return true;

            const auto numBytes = sizeByte & 0x7f;
            uint8_t value[4] {};

            if (numBytes > 4 || ! bytes (value, static_cast<size_t> (numBytes)))
                return false;

            const auto magnitude = static_cast<uint32_t> (value[0]) | (static_cast<uint32_t> (value[1]) << 8)
                                 | (static_cast<uint32_t> (value[2]) << 16) | (static_cast<uint32_t> (value[3]) << 24);

            if (magnitude > static_cast<uint32_t> (std::numeric_limits<int>::max()))
                return false;

            result = (sizeByte & 0x80) != 0 ? -static_cast<int> (magnitude) : static_cast<int> (magnitude);
            return true;
        }

        /** A NUL-terminated UTF-8 text, the terminator inside the section. */
        bool text (juce::String& result)
        {
            const auto* start = reinterpret_cast<const char*> (data);
            const auto length = strnlen (start, remaining);

            if (length == remaining || ! juce::CharPointer_UTF8::isValidString (start, static_cast<int> (length)))
                return false;

            result = juce::String::fromUTF8 (start, static_cast<int> (length));
            return skip (length + 1);
        }

        bool bytes (void* destination, size_t numBytes)
        {
            if (numBytes > remaining)
                return false;

            std::memcpy (destination, data, numBytes);
            return skip (numBytes);
        }

        bool skip (size_t numBytes)
        {
            if (numBytes > remaining)
                return false;

            data += numBytes;
            remaining -= numBytes;
            return true;
        }

        const uint8_t* data;
        size_t remaining;
    };
} // namespace

bool SavedStateGate::read (const std::function<int (void*, int)>& readBytes, juce::MemoryBlock& destination)
{
    // One byte more than allowed tells a blob that is too long without reading the rest of it.
    destination.setSize (maxStateBytes + 1);
    size_t filled = 0;

    while (filled < destination.getSize())
    {
        const auto got = readBytes (static_cast<char*> (destination.getData()) + filled,
                                    static_cast<int> (destination.getSize() - filled));

        if (got <= 0)
            break;

        filled += static_cast<size_t> (juce::jmin (got, static_cast<int> (destination.getSize() - filled)));
    }

    destination.setSize (filled);
    return filled > 0 && filled <= maxStateBytes;
}

bool SavedStateGate::isSafeForWrapper (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > maxStateBytes)
        return false;

    const auto* bytes = static_cast<const uint8_t*> (data);
    const auto markerLength = std::strlen (privateDataMarker);
    const auto trailerLength = markerLength + sizeof (uint64_t);

    // Shorter blobs go to the plug-in whole, which ignores them.
    if (size < trailerLength)
        return true;

    // The wrapper reads the last bytes as UTF-8 to compare them with the marker; an invalid
    // sequence there would let that read run past the blob.
    const auto* tail = reinterpret_cast<const char*> (bytes + size - markerLength);

    if (std::memchr (tail, 0, markerLength) != nullptr
        || ! juce::CharPointer_UTF8::isValidString (tail, static_cast<int> (markerLength)))
        return false;

    if (std::memcmp (tail, privateDataMarker, markerLength) != 0)
        return true;

    // [plug-in data][int64 0][private ValueTree][int64 private size][marker]: the wrapper takes
    // the private size as given and subtracts it, and the leading int64, from the blob's size.
    uint64_t privateSize = 0;
    std::memcpy (&privateSize, bytes + size - trailerLength, sizeof (privateSize));
    privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);

    if (privateSize > size - trailerLength - sizeof (uint64_t))
        return false;

    if (privateSize == 0)
        return true;

    ValueTreeWalk walk (bytes + size - trailerLength - privateSize, static_cast<size_t> (privateSize));
    return walk.tree (0);
}

} // namespace vexlo
