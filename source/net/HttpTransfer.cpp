/*
 * Runs one HTTP exchange on libcurl's multi interface, on the calling thread, and lets other
 * threads end it. perform checks the URL and sets up a Handles pair. It also sets up an Exchange,
 * which libcurl's header, write, read, seek and progress callbacks reach through their user
 * pointer. perform then alternates curl_multi_perform and curl_multi_poll until the transfer
 * finishes, the Exchange says stop, or a step fails. Body bytes pass through ContentDecoding
 * before Exchange::take keeps them or hands them on. Under one mutex, TransferCancel keeps the
 * multi handles and descriptors it wakes, plus the flag that later attach calls check.
 */
#include "net/HttpTransfer.h"

#include "net/ContentDecoding.h"
#include "platform/AsciiText.h"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <unistd.h>

namespace vexlo
{

//==============================================================================
void TransferCancel::cancel()
{
    // The flag is set under the same lock that attach takes, so a transfer attaching afterwards is
    // refused rather than missed.
    const std::lock_guard<std::mutex> sl (lock);
    cancelled = true;

    for (auto* multi : running)
        curl_multi_wakeup (static_cast<CURLM*> (multi));

    // Each descriptor gets an 8-byte count of 1, the unit an eventfd counter takes; a failed write
    // is ignored.
    for (auto fd : wakeDescriptors)
    {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (fd, &one, sizeof (one));
    }
}

bool TransferCancel::attachWakeDescriptor (int fd)
{
    const std::lock_guard<std::mutex> sl (lock);

    if (cancelled)
        return false;

    wakeDescriptors.push_back (fd);
    return true;
}

void TransferCancel::detachWakeDescriptor (int fd)
{
    const std::lock_guard<std::mutex> sl (lock);
    wakeDescriptors.erase (std::remove (wakeDescriptors.begin(), wakeDescriptors.end(), fd), wakeDescriptors.end());
}

bool TransferCancel::isCancelled() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return cancelled;
}

bool TransferCancel::attach (void* multiHandle)
{
    // Checked and registered under one lock: a cancel either comes first and this returns false,
    // or comes later and wakes this handle.
    const std::lock_guard<std::mutex> sl (lock);

    if (cancelled)
        return false;

    running.push_back (multiHandle);
    return true;
}

void TransferCancel::detach (void* multiHandle)
{
    // Under the lock that cancel holds, so the handle is never woken once it is freed.
    const std::lock_guard<std::mutex> sl (lock);
    running.erase (std::remove (running.begin(), running.end(), multiHandle), running.end());
}

//==============================================================================
namespace
{
    // Below this rate a transfer counts as stalled; it only applies when a connect time-out is
    // set.
    constexpr long lowSpeedLimitBytesPerSecond = 100;
    constexpr long receiveBufferBytes = 256 * 1024;
    constexpr long sendBufferBytes = 1024 * 1024;
    // Longest single curl_multi_poll wait, so shouldGoOn and onProgress run at least this often
    // even when nothing arrives.
    constexpr int longestWaitMs = 50;
    // Cap on one response's header bytes; its status line and the blank line that ends the headers
    // are not counted.
    constexpr size_t maxHeaderBytes = 256 * 1024;

    void initialiseCurlOnce()
    {
        // A function-local static makes curl_global_init run once, and C++ makes that first
        // initialisation thread-safe.
        static const auto result = curl_global_init (CURL_GLOBAL_DEFAULT);
        juce::ignoreUnused (result);
    }

    juce::String textOf (const char* data, size_t size)
    {
        if (juce::CharPointer_UTF8::isValidString (data, static_cast<int> (size)))
            return juce::String::fromUTF8 (data, static_cast<int> (size));

        // Header values outside UTF-8 are Latin-1 by HTTP's old rule.
        juce::String text;
        // Each byte above 127 takes two UTF-8 bytes in the string, hence twice the size.
        text.preallocateBytes (size * 2);

        for (size_t i = 0; i < size; ++i)
            text += static_cast<juce::juce_wchar> (static_cast<unsigned char> (data[i]));

        return text;
    }

    /** What one running transfer shares with libcurl's callbacks. */
    struct Exchange
    {
        using Outcome = HttpResponse::Outcome;

        const HttpRequest& request;
        HttpResponse& response;
        CURL* easy = nullptr;
        // Position of the request body stream when perform began; seek adds libcurl's offsets to
        // it.
        juce::int64 bodyStart = 0;
        // Updated only from libcurl's progress callback.
        juce::int64 bodySent = 0;
        size_t headerBytes = 0;

        // The response now arriving (each redirect and interim response starts a new one).
        int answerStatus = 0;
        bool answerHeadersDone = false;
        juce::int64 answerBodyBytes = 0;    // as it came, before its content coding is undone
        bool answerBodyStarted = false;
        ContentDecoding decoding {};
        Outcome endedBy = Outcome::complete; // set when a callback ends the transfer

        bool end (Outcome reason, const juce::String& why)
        {
            // Only the first reason is kept. A size overflow in take is followed by write's own
            // failure report, and the result still says bodyTooLong.
            if (endedBy == Outcome::complete)
            {
                endedBy = reason;
                response.error = why;
            }

            return false;
        }

        /** The final answer is all here: the whole request body went out, and a response that
            no redirect follows has arrived with all the body its Content-Length announced.
            What is left for libcurl is only to notice that the exchange is over.
        */
        bool answerComplete() const
        {
            // Interim 1xx and redirect 3xx answers are not final, and a status of 0 means no
            // status line has come yet.
            if (! answerHeadersDone || answerStatus < 200 || (answerStatus >= 300 && answerStatus < 400))
                return false;

            if (request.body != nullptr && bodySent < request.bodyLength)
                return false;

            if (! decoding.isComplete())
                return false;

            // Only a plain decimal Content-Length counts, compared with the bytes as received,
            // before decoding; a body without one is never complete here, so a cancel still ends
            // it.
            const auto length = response.headers["content-length"].trim();
            return length.isNotEmpty() && length.containsOnly ("0123456789") && answerBodyBytes == length.getLargeIntValue();
        }

        /** Asked between steps and from libcurl's progress callback. A stop that comes once the
            answer is complete ends nothing: the caller gets what the server answered.
        */
        bool shouldGoOn()
        {
            if (endedBy != Outcome::complete)
                return false;

            // A cancel arriving once answerComplete holds is ignored, so an answer that is all
            // here is reported as received.
            if (request.cancel != nullptr && request.cancel->isCancelled() && ! answerComplete())
                return end (Outcome::cancelled, "cancelled");

            // onProgress runs every time this does, both between loop steps and from libcurl's
            // progress callback.
            if (request.onProgress != nullptr && ! request.onProgress (bodySent, request.bodyLength))
                return end (Outcome::abortedByCaller, "ended by the caller");

            return true;
        }

        size_t header (const char* data, size_t size)
        {
            auto line = textOf (data, size).trimCharactersAtEnd ("\r\n");

            // Each response (a redirect, an interim 100) starts again with its status line.
            if (line.startsWith ("HTTP/"))
            {
                // Cleared so that response.headers ends up holding only the last response's
                // headers.
                response.headers.clear();
                headerBytes = 0;
                // The status is the number after the first space: "HTTP/1.1 302 Found" gives 302.
                answerStatus = line.fromFirstOccurrenceOf (" ", false, false).getIntValue();
                answerHeadersDone = false;
                answerBodyBytes = 0;
                answerBodyStarted = false;
                decoding.reset();
                return size;
            }

            if (line.isEmpty())
            {
                // The blank line ends this response's headers, which answerComplete requires.
                answerHeadersDone = true;
                return size;
            }

            headerBytes += size;

            if (headerBytes > maxHeaderBytes)
            {
                end (Outcome::failed, "response headers longer than " + juce::String ((juce::int64) maxHeaderBytes) + " bytes");
                // Returning a count other than the size given makes libcurl abort the transfer.
                return 0;
            }

            const auto name = juce::String (ascii::toLowerCase (line.upToFirstOccurrenceOf (":", false, false).trim().toRawUTF8()));

            // Lines with no colon or with an empty name are dropped.
            if (name.isEmpty() || ! line.containsChar (':'))
                return size;

            const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();
            const auto previous = response.headers[name];
            // A repeated name is joined to the earlier value: "Set-Cookie: a" then "Set-Cookie: b"
            // gives "a,b".
            response.headers.set (name, previous.isNotEmpty() ? previous + "," + value : value);
            return size;
        }

        size_t write (const char* data, size_t size)
        {
            if (! answerBodyStarted)
            {
                // The coding is chosen at the first body byte, once this response's headers are
                // all in.
                answerBodyStarted = true;

                if (! decoding.start (response.headers["content-encoding"]))
                {
                    end (Outcome::failed, "the body has a content coding that cannot be decoded: " + response.headers["content-encoding"]);
                    return 0;
                }
            }

            const auto decoded = decoding.decode (data, size, [this] (const void* bytes, size_t count)
            {
                return take (static_cast<const char*> (bytes), count);
            });

            if (! decoded)
            {
                end (Outcome::failed, "the body's content coding is not valid");
                return 0;
            }

            // Counted as received, still coded, so answerComplete can compare it with
            // Content-Length.
            answerBodyBytes += static_cast<juce::int64> (size);
            return size;
        }

        /** Keeps or hands over decoded body bytes; false (with the reason noted) to end the transfer. */
        bool take (const char* data, size_t size)
        {
            // Checked before keeping anything: with the default 1 MiB limit, 1048000 bytes held
            // plus a 1000-byte piece ends the transfer with none of that piece kept.
            if (response.bodyBytes + static_cast<juce::int64> (size) > request.maxBodyBytes)
                return end (Outcome::bodyTooLong, "response body longer than " + juce::String (request.maxBodyBytes) + " bytes");

            if (request.onBodyData != nullptr)
            {
                long status = 0;
                // The status passed is whatever libcurl reports for the response in progress at
                // this moment.
                curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);

                if (! request.onBodyData (static_cast<int> (status), data, size))
                    return end (Outcome::abortedByCaller, "ended by the caller");
            }
            else
            {
                response.body.append (data, size);
            }

            response.bodyBytes += static_cast<juce::int64> (size);
            return true;
        }

        size_t read (char* destination, size_t size)
        {
            // Bounded by what bodySent says remains and by INT_MAX, since InputStream::read takes
            // an int; returning 0 tells libcurl the body is finished.
            const auto wanted = static_cast<int> (juce::jmin<juce::int64> ((juce::int64) size, request.bodyLength - bodySent, INT_MAX));

            if (wanted <= 0)
                return 0;

            const auto got = request.body->read (destination, wanted);

            if (got <= 0)
            {
                end (Outcome::bodyUnreadable, "the request body ended after " + juce::String (bodySent) + " bytes");
                // This return makes libcurl stop at once, with bodyUnreadable kept as the reason.
                return CURL_READFUNC_ABORT;
            }

            return static_cast<size_t> (got);
        }

        int seek (curl_off_t offset, int origin)
        {
            // Only absolute seeks within the body are allowed; libcurl uses them to rewind the
            // body before sending it again.
            if (origin != SEEK_SET || offset < 0 || offset > request.bodyLength)
                return CURL_SEEKFUNC_CANTSEEK;

            // Offsets count from bodyStart: a body that began at stream position 4096 goes back to
            // 4096 for offset 0.
            if (! request.body->setPosition (bodyStart + offset))
                return CURL_SEEKFUNC_FAIL;

            return CURL_SEEKFUNC_OK;
        }

        //==============================================================================
        static size_t headerCallback (char* data, size_t size, size_t count, void* user)
        {
            return static_cast<Exchange*> (user)->header (data, size * count);
        }

        static size_t writeCallback (char* data, size_t size, size_t count, void* user)
        {
            return static_cast<Exchange*> (user)->write (data, size * count);
        }

        static size_t readCallback (char* data, size_t size, size_t count, void* user)
        {
            return static_cast<Exchange*> (user)->read (data, size * count);
        }

        static int seekCallback (void* user, curl_off_t offset, int origin)
        {
            return static_cast<Exchange*> (user)->seek (offset, origin);
        }

        static int progressCallback (void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
        {
            auto& exchange = *static_cast<Exchange*> (user);
            exchange.bodySent = static_cast<juce::int64> (uploaded);
            // A nonzero return makes libcurl abort the transfer.
            return exchange.shouldGoOn() ? 0 : 1;
        }
    };

    /** Owns libcurl's handles of one transfer. */
    struct Handles
    {
        Handles()
        {
            initialiseCurlOnce();
            easy = curl_easy_init();
            multi = curl_multi_init();
        }

        ~Handles()
        {
            // The easy handle is taken off the multi handle before either is cleaned up.
            if (multi != nullptr && easy != nullptr && added)
                curl_multi_remove_handle (multi, easy);

            if (easy != nullptr)
                curl_easy_cleanup (easy);

            if (multi != nullptr)
                curl_multi_cleanup (multi);

            curl_slist_free_all (headerList);
        }

        CURL* easy = nullptr;
        CURLM* multi = nullptr;
        curl_slist* headerList = nullptr;
        bool added = false;

        JUCE_DECLARE_NON_COPYABLE (Handles)
    };

    bool setOptions (Handles& handles, const HttpRequest& request, Exchange& exchange, const std::string& url,
                     const std::string& command, const std::string& userAgent, char* errorText)
    {
        auto* easy = handles.easy;
        auto ok = true;

        // Once an option is refused, no later option is set and setOptions returns false.
        const auto set = [&] (CURLoption option, auto value)
        {
            ok = ok && curl_easy_setopt (easy, option, value) == CURLE_OK;
        };

        set (CURLOPT_URL, url.c_str());
        set (CURLOPT_ERRORBUFFER, errorText);
        set (CURLOPT_NOSIGNAL, 1L);
        // Only http and https are allowed, both for the first URL and for every redirect target.
        set (CURLOPT_PROTOCOLS_STR, "http,https");
        set (CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        set (CURLOPT_FOLLOWLOCATION, request.maxRedirects > 0 ? 1L : 0L);
        set (CURLOPT_MAXREDIRS, static_cast<long> (request.maxRedirects));
        set (CURLOPT_USERAGENT, userAgent.c_str());
        set (CURLOPT_BUFFERSIZE, receiveBufferBytes);

        // The body is handed over as the resource itself, whichever content coding the server
        // applied (some send gzip even when not asked to). The coding is undone here, not by
        // libcurl, which does not tell a coded stream that ends early from a whole one.
        set (CURLOPT_HTTP_CONTENT_DECODING, 0L);

        if (request.connectTimeoutMs > 0)
        {
            set (CURLOPT_CONNECTTIMEOUT_MS, static_cast<long> (request.connectTimeoutMs));
            set (CURLOPT_LOW_SPEED_LIMIT, lowSpeedLimitBytesPerSecond);
            // Rounded up to whole seconds: 2500 ms gives 3 seconds below 100 bytes a second before
            // the transfer ends.
            set (CURLOPT_LOW_SPEED_TIME, static_cast<long> ((request.connectTimeoutMs + 999) / 1000));
        }

        // Every callback gets this Exchange as its user pointer, and the static functions cast it
        // back.
        set (CURLOPT_HEADERFUNCTION, &Exchange::headerCallback);
        set (CURLOPT_HEADERDATA, &exchange);
        set (CURLOPT_WRITEFUNCTION, &Exchange::writeCallback);
        set (CURLOPT_WRITEDATA, &exchange);
        // libcurl calls progressCallback only with progress turned on, and that callback is where
        // shouldGoOn runs during a transfer.
        set (CURLOPT_NOPROGRESS, 0L);
        set (CURLOPT_XFERINFOFUNCTION, &Exchange::progressCallback);
        set (CURLOPT_XFERINFODATA, &exchange);

        if (request.body != nullptr)
        {
            set (CURLOPT_POST, 1L);
            // The length is given up front, so the body goes out with a Content-Length rather than
            // chunked.
            set (CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t> (request.bodyLength));
            set (CURLOPT_READFUNCTION, &Exchange::readCallback);
            set (CURLOPT_READDATA, &exchange);
            set (CURLOPT_SEEKFUNCTION, &Exchange::seekCallback);
            set (CURLOPT_SEEKDATA, &exchange);
            set (CURLOPT_UPLOAD_BUFFERSIZE, sendBufferBytes);

            // libcurl turns a POST into a bodiless GET on 301, 302 and 303 unless told not to;
            // with another command in its place, that command then goes out with no body at
            // all. Every redirect followed sends the same command with the whole body again.
            set (CURLOPT_POSTREDIR, static_cast<long> (CURL_REDIR_POST_ALL));
        }

        // A custom command is set only when it differs from what libcurl sends anyway: "PUT" with
        // a body sets it, "POST" with a body does not.
        const auto plainCommand = request.body != nullptr ? "POST" : "GET";

        if (! command.empty() && command != plainCommand)
            set (CURLOPT_CUSTOMREQUEST, command.c_str());

        // The default Accept-Encoding goes first unless a caller header already carries one; the
        // caller's headers then follow in their order.
        auto asksForCodings = false;

        for (const auto& header : request.headers)
            asksForCodings = asksForCodings || ContentDecoding::isAcceptEncodingHeader (header);

        if (! asksForCodings)
        {
            // curl_slist_append returns null on failure and leaves the list as it was, so the old
            // head is kept and still freed.
            if (auto* list = curl_slist_append (handles.headerList, (juce::String ("Accept-Encoding: ") + ContentDecoding::acceptedCodings).toRawUTF8()))
                handles.headerList = list;
            else
                ok = false;
        }

        for (const auto& header : request.headers)
        {
            if (auto* list = curl_slist_append (handles.headerList, header.toRawUTF8()))
                handles.headerList = list;
            else
                ok = false;
        }

        if (handles.headerList != nullptr)
            set (CURLOPT_HTTPHEADER, handles.headerList);

        return ok;
    }
}

//==============================================================================
juce::String HttpTransfer::checkUrl (const juce::String& url)
{
    // Counted in UTF-8 bytes, the form in which the URL goes out.
    if (url.getNumBytesAsUTF8() > maxUrlBytes)
        return "URL longer than " + juce::String ((juce::int64) maxUrlBytes) + " bytes";

    if (! ascii::startsWithIgnoreCase (url.toRawUTF8(), "http://") && ! ascii::startsWithIgnoreCase (url.toRawUTF8(), "https://"))
        return "not an http or https URL";

    return {};
}

HttpResponse HttpTransfer::perform (const HttpRequest& request)
{
    using Outcome = HttpResponse::Outcome;
    HttpResponse response;

    if (const auto problem = checkUrl (request.url); problem.isNotEmpty())
    {
        response.outcome = Outcome::refusedUrl;
        response.error = problem;
        return response;
    }

    // What libcurl's callbacks and error text point to outlives its handles.
    char errorText[CURL_ERROR_SIZE] = {};
    Exchange exchange { request, response };
    // Read before any option is set, so every later seek returns to this position.
    exchange.bodyStart = request.body != nullptr ? request.body->getPosition() : 0;

    Handles handles;

    // outcome stays at its default, failed, here and when the options are refused below.
    if (handles.easy == nullptr || handles.multi == nullptr)
    {
        response.error = "libcurl could not start a transfer";
        return response;
    }

    exchange.easy = handles.easy;

    const auto url = request.url.toStdString();
    const auto command = request.command.toStdString();
    const auto userAgent = std::string ("curl/") + curl_version_info (CURLVERSION_NOW)->version;

    if (! setOptions (handles, request, exchange, url, command, userAgent, errorText)
        || curl_multi_add_handle (handles.multi, handles.easy) != CURLM_OK)
    {
        response.error = "libcurl refused the request's options";
        return response;
    }

    // From here on, Handles takes the easy handle off the multi handle when it is destroyed.
    handles.added = true;

    // A cancel that came earlier ends the transfer here, before any connection is made.
    if (request.cancel != nullptr && ! request.cancel->attach (handles.multi))
    {
        response.outcome = Outcome::cancelled;
        response.error = "cancelled";
        return response;
    }

    auto result = CURLE_OK;
    auto stillRunning = 1;
    auto finished = false;

    for (;;)
    {
        // Each pass lets libcurl do what it can without blocking, then waits up to 50 ms or until
        // a cancel wakes the multi handle.
        if (curl_multi_perform (handles.multi, &stillRunning) != CURLM_OK)
        {
            result = CURLE_FAILED_INIT;
            break;
        }

        // With nothing left running, the transfer's own result is read from libcurl's messages;
        // finished means libcurl saw it end without error.
        if (stillRunning == 0)
        {
            auto queued = 0;

            while (auto* message = curl_multi_info_read (handles.multi, &queued))
                if (message->msg == CURLMSG_DONE && message->easy_handle == handles.easy)
                    result = message->data.result;

            finished = result == CURLE_OK;
            break;
        }

        // A stop asked for between steps leaves finished false, and the chain below works out the
        // reason.
        if (! exchange.shouldGoOn())
            break;

        if (curl_multi_poll (handles.multi, nullptr, 0, longestWaitMs, nullptr) != CURLM_OK)
        {
            result = CURLE_FAILED_INIT;
            break;
        }
    }

    // Detached before Handles is destroyed, so cancel never wakes a freed handle.
    if (request.cancel != nullptr)
        request.cancel->detach (handles.multi);

    long status = 0;
    curl_easy_getinfo (handles.easy, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int> (status);

    curl_off_t sent = 0;
    curl_easy_getinfo (handles.easy, CURLINFO_SIZE_UPLOAD_T, &sent);
    response.bodyBytesSent = static_cast<juce::int64> (sent);

    // A stop that lands once the exchange is over changes nothing of what the server answered.
    if (exchange.endedBy != Outcome::complete)
    {
        response.outcome = exchange.endedBy;
    }
    else if (finished && ! exchange.decoding.isComplete())
    {
        response.outcome = Outcome::failed;
        response.error = "the body ended inside its content coding";
    }
    else if (finished)
    {
        response.outcome = Outcome::complete;
    }
    else if (request.cancel != nullptr && request.cancel->isCancelled())
    {
        response.outcome = Outcome::cancelled;
        response.error = "cancelled";
    }
    else if (result != CURLE_OK)
    {
        response.outcome = Outcome::failed;
        // libcurl's detailed error text is preferred, then its generic message for the result
        // code.
        response.error = errorText[0] != 0 ? juce::String (errorText) : juce::String (curl_easy_strerror (result));
    }
    else if (! exchange.decoding.isComplete())
    {
        response.outcome = Outcome::failed;
        response.error = "the body ended inside its content coding";
    }
    else
    {
        response.outcome = Outcome::complete;
    }

    return response;
}

} // namespace vexlo
