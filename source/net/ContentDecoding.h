#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace vexlo
{

/** Undoes the content coding of a response body (gzip, deflate) as it arrives, and tells whether
    the coded stream ended properly.

    libcurl's own decoding hands over what it decoded but does not report a coded stream that
    ends early: a body cut inside a complete HTTP message (its Content-Length or its chunked
    terminator reached) then passes for the whole resource. Here a body is whole only when
    the coding's own end has been reached: the deflate stream's last block and, for gzip, its
    trailer (CRC and length) checked.
*/
class ContentDecoding
{
public:
    ContentDecoding();
    ~ContentDecoding();

    /** The codings this decodes, for Accept-Encoding. */
    static constexpr const char* acceptedCodings = "gzip, deflate";

    /** True for a request header "Accept-Encoding: ..." (its name compared as ASCII). */
    static bool isAcceptEncodingHeader (const juce::String& header);

    /** Starts a body with the response's Content-Encoding (empty or "identity": passed through
        unchanged). False for a coding this cannot decode.
    */
    bool start (const juce::String& contentEncoding);

    /** Decodes the next bytes of the body, handing what comes out to `sink` (which returns
        false to stop). False when the coded data is not valid or the sink stopped.
    */
    bool decode (const void* data, size_t size, const std::function<bool (const void*, size_t)>& sink);

    /** True when the body may end here: nothing coded, or its coding ended properly. */
    bool isComplete() const noexcept;

    /** Forgets the current body (a new response starts). */
    void reset();

private:
    struct Inflater;
    std::unique_ptr<Inflater> inflater;
    bool passThrough = true;

    JUCE_DECLARE_NON_COPYABLE (ContentDecoding)
};

} // namespace vexlo
