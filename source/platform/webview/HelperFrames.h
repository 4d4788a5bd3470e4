#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

/*  The wire format between the plug-in and its browser helper process, shared by both sides
    (the helper does not link JUCE). Each frame is one type octet, the payload length as a
    32-bit little-endian number, then the payload octets.
*/
namespace vexlo::helperframes
{

enum class FrameType : uint8_t
{
    // plug-in to helper
    addUserScript    = 1,  // payload: script run at document start in the top frame of pages of the trusted origin
    navigate         = 2,  // payload: URL; its origin becomes the one trusted with native calls
    showBlankPage    = 3,  // no payload; the trusted origin is kept
    evaluate         = 4,  // payload: request id (0: no result wanted), '\n', script
    evaluateIfTrusted = 5, // payload: script, run only while the page has the trusted origin
    quit             = 6,  // no payload
    answer           = 7,  // payload: page generation, '\n', the answer's payload as a JavaScript string literal
    pageMessageDone  = 8,  // no payload; the plug-in has dealt with the oldest page message it was sent

    // helper to plug-in
    ready            = 64, // payload: the X11 window id of the helper's plug window, in decimal
    pageMessage      = 65, // payload: page generation, '\n', text the trusted page posted to the native side
    evaluationResult = 66, // payload: request id, '\n', '1' and the result as JSON, or '0' and an error
    pageLoaded       = 67  // no payload; the view finished loading a page (or the page telling why it could not)
};

/** The events on the trusted page's document that carry text between the page's own script
    and the helper's script in its private world: calls one way, answers the other. Both
    scripts exist only in the top frame of a page of the trusted origin, and no other frame
    can reach that document.
*/
inline constexpr const char* pageToNativeEvent = "__vexlo_native_call__";
inline constexpr const char* nativeToPageEvent = "__vexlo_native_answer__";

constexpr size_t headerSize = 5;

/** The longest text the page may post, in UTF-8 octets. Both sides refuse longer ones
    unread: a call never needs a fraction of this.
*/
constexpr size_t maximumPageMessageSize = 1024 * 1024;

/** The error a call longer than maximumPageMessageSize is answered with, where its promise id
    can be read: the "error" of its result {"ok": false, "error": ...}.
*/
inline constexpr const char* callTooLargeError = "call too large";

/** The error a call is answered with, as a call too large is, when the page already has as
    many calls waiting to go out as it may hold.
*/
inline constexpr const char* tooManyCallsWaitingError = "too many calls waiting";

/** How many page messages may be on their way to the plug-in, or waiting there, at once. The
    helper sends no more until the plug-in reports one done, holds the page's next ones back
    meanwhile, and so the plug-in never holds more than this many, whatever the page posts.
*/
constexpr int maximumPageMessagesInFlight = 4;

/** The largest payload a frame carries. A reader skips a frame that announces more, so
    neither side allocates for it or loses its place in the stream; senders never write one.
*/
constexpr uint32_t maximumPayloadSize = 256u * 1024u * 1024u;

struct Frame
{
    FrameType type {};
    std::string payload;
};

/** Adds one frame whose payload is the parts one after the other, so a payload made of pieces
    is copied once, into the stream; a payload longer than maximumPayloadSize is refused.
*/
inline bool appendFrame (std::string& out, FrameType type, std::initializer_list<std::string_view> payloadParts)
{
    size_t total = 0;

    for (const auto part : payloadParts)
        total += part.size();

    if (total > maximumPayloadSize)
        return false;

    const auto size = static_cast<uint32_t> (total);
    out.push_back (static_cast<char> (type));

    for (int shift = 0; shift < 32; shift += 8)
        out.push_back (static_cast<char> ((size >> shift) & 0xffu));

    for (const auto part : payloadParts)
        out.append (part.data(), part.size());

    return true;
}

/** Adds one frame to the stream; a payload longer than maximumPayloadSize is refused. */
inline bool appendFrame (std::string& out, FrameType type, const std::string& payload)
{
    return appendFrame (out, type, { std::string_view (payload) });
}

/** Collects octets as they arrive and hands out whole frames. A frame longer than
    maximumPayloadSize is passed over unread, octet count and all, and the next one follows.
*/
class FrameReader
{
public:
    void append (const char* data, size_t size)
    {
        const auto skipped = std::min (size, toSkip);
        toSkip -= skipped;
        buffer.append (data + skipped, size - skipped);
    }

    /** The next whole frame, or nothing until more octets arrive. */
    std::optional<Frame> next()
    {
        for (;;)
        {
            if (toSkip > 0 || buffer.size() - consumed < headerSize)
                return std::nullopt;

            const auto* header = reinterpret_cast<const unsigned char*> (buffer.data() + consumed);
            uint32_t size = 0;

            for (int i = 0; i < 4; ++i)
                size |= static_cast<uint32_t> (header[1 + i]) << (8 * i);

            if (size > maximumPayloadSize)
            {
                ++skippedFrames;
                const auto available = buffer.size() - consumed - headerSize;
                const auto here = std::min (available, static_cast<size_t> (size));
                toSkip = static_cast<size_t> (size) - here;
                consumed += headerSize + here;
                compact();
                continue;
            }

            if (buffer.size() - consumed < headerSize + size)
                return std::nullopt;

            Frame frame { static_cast<FrameType> (header[0]), buffer.substr (consumed + headerSize, size) };
            consumed += headerSize + size;
            compact();
            return frame;
        }
    }

    /** How many frames were too long and passed over. */
    size_t getNumSkippedFrames() const noexcept  { return skippedFrames; }

private:
    // Drops what was read once it is a good share of the buffer, so a long stream of frames
    // neither grows the buffer nor copies the unread tail for every frame.
    void compact()
    {
        if (consumed == buffer.size() || consumed > 65536)
        {
            buffer.erase (0, consumed);
            consumed = 0;
        }
    }

    std::string buffer;
    size_t consumed = 0;
    size_t toSkip = 0;
    size_t skippedFrames = 0;
};

} // namespace vexlo::helperframes
