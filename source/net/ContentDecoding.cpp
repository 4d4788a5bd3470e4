/*
 * Undoes gzip or deflate content coding on a response body as it arrives, using zlib. start
 * chooses pass-through or creates an Inflater for the coding named. decode feeds each arriving
 * piece through inflate and hands every filled output chunk to the caller's sink. isComplete
 * reports whether the coded stream reached its end. The Inflater holds the zlib stream and the
 * flags that decode keeps across calls, so start or reset must come before each new body.
 */
#include "net/ContentDecoding.h"

#include <zlib.h>

namespace vexlo
{

namespace
{
    // Window bits as zlib reads them: 15 is the largest window, adding 16 makes inflate expect a
    // gzip header and trailer, and a negative value means raw deflate with no wrapper.
    constexpr int gzipWindowBits = 15 + 16;
    constexpr int zlibWindowBits = 15;
    constexpr int rawDeflateWindowBits = -15;
    // Size of the one output buffer each Inflater reuses, so the sink is handed at most this many
    // bytes per call.
    constexpr size_t outputChunkBytes = 65536;

    /** Lower case for ASCII letters only, whatever the user's locale. */
    juce::String asciiLowerCase (const juce::String& text)
    {
        juce::String result;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            result += (juce::juce_wchar) (c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        }

        return result;
    }
}

struct ContentDecoding::Inflater
{
    explicit Inflater (bool isGzip) : gzip (isGzip)
    {
        ok = inflateInit2 (&stream, gzip ? gzipWindowBits : zlibWindowBits) == Z_OK;
    }

    ~Inflater()
    {
        // ok records whether inflateInit2 succeeded, so inflateEnd only runs on a stream that was
        // set up.
        if (ok)
            inflateEnd (&stream);
    }

    z_stream stream {};
    bool ok = false;
    bool gzip;
    bool ended = false;          // the coded stream reached its proper end
    // Set once data has gone through inflate or the raw-deflate retry was made; together with
    // consumed it limits that retry to the very first bytes of a body.
    bool anyInput = false;
    juce::uint64 consumed = 0;   // coded bytes taken so far
    juce::HeapBlock<unsigned char> output { outputChunkBytes };
};

ContentDecoding::ContentDecoding() = default;
ContentDecoding::~ContentDecoding() = default;

bool ContentDecoding::isAcceptEncodingHeader (const juce::String& header)
{
    return asciiLowerCase (header.upToFirstOccurrenceOf (":", false, false).trim()) == "accept-encoding";
}

bool ContentDecoding::start (const juce::String& contentEncoding)
{
    reset();

    // Codings are compared as ASCII words, never by the user's locale.
    const auto coding = asciiLowerCase (contentEncoding.trim());

    if (coding.isEmpty() || coding == "identity")
        return true;

    if (coding != "gzip" && coding != "x-gzip" && coding != "deflate")
        return false;

    passThrough = false;
    // Every accepted coding other than deflate is a gzip name, so "gzip" and "x-gzip" both get the
    // gzip window; a failed inflateInit2 makes start return false.
    inflater = std::make_unique<Inflater> (coding != "deflate");
    return inflater->ok;
}

void ContentDecoding::reset()
{
    inflater.reset();
    passThrough = true;
}

bool ContentDecoding::isComplete() const noexcept
{
    // A pass-through body may end anywhere; a coded body may end only after inflate returned
    // Z_STREAM_END and no further gzip member has begun since.
    return passThrough || (inflater != nullptr && inflater->ended);
}

bool ContentDecoding::decode (const void* data, size_t size, const std::function<bool (const void*, size_t)>& sink)
{
    if (passThrough)
        return size == 0 || sink (data, size);

    if (inflater == nullptr || ! inflater->ok)
        return false;

    auto& z = *inflater;
    auto* next = static_cast<const unsigned char*> (data);
    auto left = size;

    while (left > 0)
    {
        if (z.ended)
        {
            // A gzip body may hold several members one after the other; anything else after
            // the end of a deflate stream is not part of it.
            if (! z.gzip || inflateReset (&z.stream) != Z_OK)
                return false;

            z.ended = false;
        }

        // avail_in is a uInt, so at most 1 GiB (1 << 30 bytes) is offered per pass, and the outer
        // loop feeds the rest.
        const auto chunk = (uInt) juce::jmin (left, (size_t) 1 << 30);
        z.stream.next_in = const_cast<Bytef*> (next);
        z.stream.avail_in = chunk;

        // Drains inflate into the output buffer until the offered input is used up with room to
        // spare, the stream ends, or inflate makes no progress.
        for (;;)
        {
            z.stream.next_out = z.output.get();
            z.stream.avail_out = (uInt) outputChunkBytes;
            const auto result = inflate (&z.stream, Z_NO_FLUSH);

            // Some servers send "deflate" as a raw deflate stream without zlib's wrapper.
            if (result == Z_DATA_ERROR && ! z.gzip && ! z.anyInput && z.consumed == 0)
            {
                if (inflateReset2 (&z.stream, rawDeflateWindowBits) != Z_OK)
                    return false;

                z.anyInput = true;
                z.stream.next_in = const_cast<Bytef*> (next);
                z.stream.avail_in = chunk;
                continue;
            }

            // Z_BUF_ERROR only means inflate could not move forward on this call, which is
            // expected when input runs out, so it is not a failure.
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                return false;

            const auto produced = outputChunkBytes - z.stream.avail_out;

            if (produced > 0 && ! sink (z.output.get(), produced))
                return false;

            if (result == Z_STREAM_END)
            {
                z.ended = true;
                break;
            }

            // All input taken and output not full means nothing more can come from this chunk; a
            // full output buffer loops again because more may be waiting.
            if (z.stream.avail_in == 0 && z.stream.avail_out != 0)
                break;

            if (result == Z_BUF_ERROR && produced == 0)
                break;
        }

        // After Z_STREAM_END part of the chunk may be left: a 100-byte chunk whose member ends
        // after 60 bytes leaves 40, which the next pass treats as a new gzip member or rejects.
        const auto used = chunk - z.stream.avail_in;
        z.consumed += used;
        z.anyInput = true;
        next += used;
        left -= used;

        if (used == 0 && ! z.ended)
            return false; // no progress: not valid coded data
    }

    return true;
}

} // namespace vexlo
