#include "HttpTestServer.h"

#include <memory>

namespace vexlo::test
{

namespace
{
    // Blocks until exactly size bytes have arrived, looping over short reads; a read of 0 or less
    // (peer closed or error) fails the whole call, leaving the destination partly filled.
    bool readExactly (juce::StreamingSocket& socket, void* destination, int size)
    {
        auto* bytes = static_cast<char*> (destination);

        for (int done = 0; done < size;)
        {
            const auto count = socket.read (bytes + done, size - done, true);

            if (count <= 0)
                return false;

            done += count;
        }

        return true;
    }

    // A single write call; it counts as success only if every UTF-8 byte of the text was accepted.
    bool writeAll (juce::StreamingSocket& socket, const juce::String& text)
    {
        const auto* data = text.toRawUTF8();
        const auto size = static_cast<int> (text.getNumBytesAsUTF8());
        return socket.write (data, size) == size;
    }

    /** The request line and headers, up to the blank line. */
    juce::String readHead (juce::StreamingSocket& socket)
    {
        // Reads one byte at a time so that no body bytes are consumed along with the head; it
        // returns empty if the peer closes or if the head grows past 65536 bytes without a blank
        // line.
        juce::MemoryOutputStream head;
        char c = 0;

        while (! head.toString().endsWith ("\r\n\r\n"))
        {
            if (socket.read (&c, 1, true) != 1 || head.getDataSize() > 65536)
                return {};

            head.writeByte (c);
        }

        return head.toString();
    }
}

HttpTestServer::HttpTestServer()
    : juce::Thread ("HttpTestServer")
{
    // Port 0 lets the OS pick a free port; if binding fails, port stays 0.
    if (listener.createListener (0, "127.0.0.1"))
        port = listener.getBoundPort();

    startThread();
}

HttpTestServer::~HttpTestServer()
{
    // The exit flag is set first, and closing the listener then wakes the blocked
    // waitForNextConnection so run can return; stopThread waits up to 5000 ms.
    signalThreadShouldExit();
    listener.close();
    stopThread (5000);
}

void HttpTestServer::respondWith (Response newResponse)
{
    const juce::ScopedLock sl (lock);
    response = std::move (newResponse);
}

void HttpTestServer::readSlowly (int bytesPerPiece, int pauseMs)
{
    const juce::ScopedLock sl (lock);
    pieceBytes = bytesPerPiece;
    pieceMs = pauseMs;
}

juce::Array<HttpTestServer::Request> HttpTestServer::requests() const
{
    const juce::ScopedLock sl (lock);
    return received;
}

int HttpTestServer::closedPort()
{
    // Binds an OS-chosen port and closes it at once, so nothing is left listening on the number
    // returned.
    juce::StreamingSocket socket;
    socket.createListener (0, "127.0.0.1");
    const auto freePort = socket.getBoundPort();
    socket.close();
    return freePort;
}

void HttpTestServer::run()
{
    while (! threadShouldExit())
    {
        // The unique_ptr closes the connection after serve returns, which matches the "Connection:
        // close" header sent by default.
        std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());

        // A null connection means the listener was closed by the destructor, so the thread ends.
        if (connection == nullptr)
            return;

        serve (*connection);
    }
}

void HttpTestServer::serve (juce::StreamingSocket& connection)
{
    const auto head = readHead (connection);

    if (head.isEmpty())
        return;

    juce::StringArray lines;
    // addTokens splits on each CR and each LF separately, which leaves empty tokens between them;
    // those are removed next.
    lines.addTokens (head.trimEnd(), "\r\n", {});
    lines.removeEmptyStrings();

    Request request;
    // The method is the text before the first space, and the target lies between the first and
    // last spaces: "PUT /part HTTP/1.1" gives "PUT" and "/part".
    request.method = lines[0].upToFirstOccurrenceOf (" ", false, false);
    request.target = lines[0].fromFirstOccurrenceOf (" ", false, false).upToLastOccurrenceOf (" ", false, false);

    for (int i = 1; i < lines.size(); ++i)
        request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                             lines[i].fromFirstOccurrenceOf (":", false, false).trim());

    // Sent before the body is read, so a client that waits for this interim reply will go on to
    // send its body.
    if (request.headers["Expect"].equalsIgnoreCase ("100-continue"))
        writeAll (connection, "HTTP/1.1 100 Continue\r\n\r\n");

    Response reply;
    int piece = 0, pauseMs = 0;

    {
        // A snapshot taken under the lock, so the reply and pacing stay fixed even if a test
        // changes them during a slow read.
        const juce::ScopedLock sl (lock);
        reply = response;
        piece = pieceBytes;
        pauseMs = pieceMs;
    }

    // A missing or empty Content-Length reads as 0, so no body is read.
    const auto length = request.headers["Content-Length"].getLargeIntValue();
    request.body.setSize (static_cast<size_t> (length));

    for (juce::int64 done = 0; done < length;)
    {
        // With piece 4096 and a 10000-byte body the reads are 4096, 4096 and 1808 bytes; with
        // piece 0 the rest of the body is read in one call.
        const auto count = static_cast<int> (piece > 0 ? juce::jmin<juce::int64> (piece, length - done) : length - done);

        if (! readExactly (connection, static_cast<char*> (request.body.getData()) + done, count))
            return;

        done += count;

        // A slow body may still sit in the socket's buffers after its client has gone.
        if (threadShouldExit())
            return;

        if (pauseMs > 0)
            juce::Thread::sleep (pauseMs);
    }

    {
        // A request is recorded only once its whole body has arrived; a client that disconnects
        // mid-body leaves no record and gets no reply.
        const juce::ScopedLock sl (lock);
        received.add (request);
    }

    // Built in a stream that grows by doubling: a reply with hundreds of kilobytes of headers
    // would otherwise be copied once per header.
    juce::MemoryOutputStream out;
    out << "HTTP/1.1 " << reply.status << " Scripted\r\n";

    // Header names are matched case-insensitively, so a scripted "content-length" also suppresses
    // the default one.
    const auto scripted = [&reply] (const char* name)
    {
        for (const auto& header : reply.headers)
            if (header.first.equalsIgnoreCase (name))
                return true;

        return false;
    };

    for (const auto& [name, value] : reply.headers)
        out << name << ": " << value << "\r\n";

    if (! scripted ("Content-Length"))
        out << "Content-Length: " << static_cast<int> (reply.body.getNumBytesAsUTF8()) << "\r\n";

    if (! scripted ("Connection"))
        out << "Connection: close\r\n";

    // The blank line ends the headers; the body follows directly with no chunking.
    out << "\r\n" << reply.body;

    writeAll (connection, out.toString());
}

} // namespace vexlo::test
