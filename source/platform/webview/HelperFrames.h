#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

/*  The wire format between the plug-in and its browser helper process, shared by both sides
    (the helper does not link JUCE). Each frame is one type octet, the payload length as a
    32-bit little-endian number, then the payload octets.
*/
namespace vexlo::helperframes
{

enum class FrameType : uint8_t
{
    // plug-in to helper
    addUserScript    = 1,  // payload: script run at document start of every top-level page
    navigate         = 2,  // payload: URL; its origin becomes the one trusted with native calls
    showBlankPage    = 3,  // no payload; the trusted origin is kept
    evaluate         = 4,  // payload: request id (0: no result wanted), '\n', script
    evaluateIfTrusted = 5, // payload: script, run only while the page has the trusted origin
    quit             = 6,  // no payload

    // helper to plug-in
    ready            = 64, // payload: the X11 window id of the helper's plug window, in decimal
    pageMessage      = 65, // payload: text the trusted page posted to the native side
    evaluationResult = 66  // payload: request id, '\n', '1' and the result as JSON, or '0' and an error
};

/** The name of the channel on which the page's script posts its messages to the helper. */
inline constexpr const char* pageMessageChannel = "vexloNative";

constexpr size_t headerSize = 5;

/** Frames larger than this are a protocol error: the reader stops rather than allocate. */
constexpr uint32_t maximumPayloadSize = 256u * 1024u * 1024u;

struct Frame
{
    FrameType type {};
    std::string payload;
};

inline void appendFrame (std::string& out, FrameType type, const std::string& payload)
{
    const auto size = static_cast<uint32_t> (payload.size());
    out.push_back (static_cast<char> (type));

    for (int shift = 0; shift < 32; shift += 8)
        out.push_back (static_cast<char> ((size >> shift) & 0xffu));

    out += payload;
}

/** Collects octets as they arrive and hands out whole frames. */
class FrameReader
{
public:
    void append (const char* data, size_t size)      { buffer.append (data, size); }

    /** The next whole frame, or nothing until more octets arrive. Sets failed() on a bad header. */
    std::optional<Frame> next()
    {
        if (broken || buffer.size() - consumed < headerSize)
            return std::nullopt;

        const auto* header = reinterpret_cast<const unsigned char*> (buffer.data() + consumed);
        uint32_t size = 0;

        for (int i = 0; i < 4; ++i)
            size |= static_cast<uint32_t> (header[1 + i]) << (8 * i);

        if (size > maximumPayloadSize)
        {
            broken = true;
            return std::nullopt;
        }

        if (buffer.size() - consumed < headerSize + size)
            return std::nullopt;

        Frame frame { static_cast<FrameType> (header[0]), buffer.substr (consumed + headerSize, size) };
        consumed += headerSize + size;

        // Drop what was read once it is a good share of the buffer, so a long stream of
        // frames neither grows the buffer nor copies the unread tail for every frame.
        if (consumed == buffer.size() || consumed > 65536)
        {
            buffer.erase (0, consumed);
            consumed = 0;
        }

        return frame;
    }

    bool failed() const noexcept  { return broken; }

private:
    std::string buffer;
    size_t consumed = 0;
    bool broken = false;
};

} // namespace vexlo::helperframes
