#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>
#include <vector>

namespace vexlo
{

/** Ends running HTTP transfers from any thread. A transfer that waits on its connection is woken
    at once, so it ends within milliseconds even against a server that has stopped answering.
    Once cancelled it stays cancelled: a transfer started with it later ends before it connects.
*/
class TransferCancel
{
public:
    TransferCancel() = default;

    void cancel();
    bool isCancelled() const;

    /** Registers an eventfd that cancel writes to, so that other waits of the same job (a
        child process at work on the transfer's result) end at once too; false when already
        cancelled. Detach it before closing it.
    */
    bool attachWakeDescriptor (int fd);
    void detachWakeDescriptor (int fd);

private:
    friend class HttpTransfer;

    /** Registers a running transfer's wake-up handle; false when already cancelled. */
    bool attach (void* multiHandle);
    void detach (void* multiHandle);

    mutable std::mutex lock;
    bool cancelled = false;
    std::vector<void*> running;
    std::vector<int> wakeDescriptors;

    JUCE_DECLARE_NON_COPYABLE (TransferCancel)
};

/** What to send. The URL goes out exactly as written (no parsing, no re-escaping). */
struct HttpRequest
{
    juce::String url;

    /** GET unless a body is given; a body goes out as the body of a POST unless this names another command. */
    juce::String command;

    /** Extra request headers, "Name: value". */
    juce::StringArray headers;

    /** Time to connect; a transfer that moves fewer than 100 bytes a second for this long is ended too. */
    int connectTimeoutMs = 0;

    int maxRedirects = 5;

    /** The request body: `bodyLength` bytes read from `body` where it stands. Every redirect
        that is followed sends it again whole, with the same command, whatever its status (the
        stream is sought back for it). The stream must outlive the transfer.
    */
    juce::InputStream* body = nullptr;
    juce::int64 bodyLength = 0;

    /** Called on the transfer's thread as the body goes out and while the transfer waits (at
        least every 50 ms): bytes sent so far and the body's size. Return false to end the transfer.
    */
    std::function<bool (juce::int64 bytesSent, juce::int64 totalBytes)> onProgress;

    /** Receives the final response's body as it arrives, with its status; return false to end the
        transfer. Without it the body is kept in the response. The body is handed over decoded
        from any content coding the server applied (gzip, deflate, and br and zstd where libcurl
        has them); a coding libcurl cannot decode fails the transfer.
    */
    std::function<bool (int status, const void* data, size_t size)> onBodyData;

    /** The most body bytes taken (kept or handed over); a longer body ends the transfer. */
    juce::int64 maxBodyBytes = 1024 * 1024;

    /** Ends the transfer from another thread; may be null. */
    TransferCancel* cancel = nullptr;
};

struct HttpResponse
{
    enum class Outcome
    {
        complete,        // the whole exchange went through (whatever the status)
        refusedUrl,      // not sent: no server would take this URL (see `error`)
        failed,          // no connection, a time-out, a cut or malformed response
        cancelled,       // ended through the TransferCancel
        abortedByCaller, // onProgress or onBodyData returned false
        bodyTooLong,     // the response body went past maxBodyBytes
        bodyUnreadable   // the request body stream gave fewer bytes than announced
    };

    Outcome outcome = Outcome::failed;

    /** The last response's status; 0 when no response came. */
    int status = 0;

    /** The last response's headers, names in ASCII lower case; repeated names joined with ",". */
    juce::StringPairArray headers { true };

    /** The body, when the request had no onBodyData. */
    juce::MemoryBlock body;

    /** Body bytes received (kept or handed over). */
    juce::int64 bodyBytes = 0;

    /** Request body bytes that went out with the last request (after the last redirect). */
    juce::int64 bodyBytesSent = 0;

    /** What went wrong, in words, when the outcome is not complete. */
    juce::String error;
};

/** HTTP transfers on libcurl, for the player's downloads and the DAW worker's uploads. */
class HttpTransfer
{
public:
    /** The longest URL sent. Longer ones are refused at once: servers refuse request lines of
        8 to 16 KiB (nginx, Apache, IIS, Node.js, S3 and CloudFront by default).
    */
    static constexpr size_t maxUrlBytes = 65536;

    /** Empty when the URL may be sent; otherwise why not (not http/https, or too long). */
    static juce::String checkUrl (const juce::String& url);

    /** Runs one request to its end on the calling thread. */
    static HttpResponse perform (const HttpRequest& request);
};

} // namespace vexlo
