/*
 * Serves HTTP over loopback for tests from one background thread, handling one connection at a
 * time. The thread accepts a connection, reads the request head byte by byte up to the blank line,
 * takes the method, path and Content-Length, then reads exactly that many body bytes. Each request
 * is logged under the lock shared with serve() and getRequests(). A PUT is answered with a quoted
 * ETag computed from its body, a GET of a served path receives the stored bytes, and anything else
 * gets a 404; each connection is closed after one reply.
 */
#include "LoopbackHttpServer.h"

namespace vexlo::test
{

namespace
{
    // A zero-length read succeeds without touching the socket, which is what happens for a
    // body-less GET; a short read after the peer closes, or an error, counts as failure.
    bool readExactly (juce::StreamingSocket& socket, void* dest, int numBytes)
    {
        return numBytes == 0 || socket.read (dest, numBytes, true) == numBytes;
    }

    // Reading one byte at a time consumes nothing beyond the blank line, so the body stays unread
    // for readExactly. For example, "GET /a HTTP/1.1\r\n\r\n" stops right after its last "\n". A
    // head that reaches 65536 bytes without "\r\n\r\n" is rejected.
    bool readHead (juce::StreamingSocket& socket, juce::String& head)
    {
        std::string bytes;

        for (char c; bytes.size() < 65536;)
        {
            if (! readExactly (socket, &c, 1))
                return false;

            bytes += c;

            if (bytes.size() >= 4 && bytes.compare (bytes.size() - 4, 4, "\r\n\r\n") == 0)
            {
                head = juce::String (bytes);
                return true;
            }
        }

        return false;
    }

    // The result of the write is not checked.
    void send (juce::StreamingSocket& socket, const juce::String& text)
    {
        socket.write (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
    }
}

juce::String etagFor (const juce::MemoryBlock& body)
{
    // FNV-1a: any digest of the body will do, as long as each part gets its own.
    uint64_t hash = 14695981039346656037ull;

    // Each byte is XORed in and then multiplied, wrapping modulo 2^64, so the order of the bytes
    // changes the hash.
    for (size_t i = 0; i < body.getSize(); ++i)
        hash = (hash ^ (uint8_t) body[i]) * 1099511628211ull;

    // The cast keeps the bits and only lets toHexString accept the value; the quotes are added by
    // handle().
    return juce::String::toHexString ((juce::int64) hash);
}

LoopbackHttpServer::LoopbackHttpServer() : juce::Thread ("LoopbackHttpServer")
{
    // Port 0 lets the system choose a free port. If listening fails, port stays 0 and the thread
    // is never started.
    if (listener.createListener (0, "127.0.0.1"))
    {
        port = listener.getBoundPort();
        startThread();
    }
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Closing the listener makes the blocking waitForNextConnection() return null so run() ends;
    // stopThread then waits up to five seconds for it.
    signalThreadShouldExit();
    listener.close();
    stopThread (5000);
}

juce::String LoopbackHttpServer::url (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
}

void LoopbackHttpServer::serve (const juce::String& path, juce::MemoryBlock bytes)
{
    const juce::ScopedLock sl (lock);
    files[path] = std::move (bytes);
}

juce::Array<LoopbackHttpServer::Request> LoopbackHttpServer::getRequests() const
{
    const juce::ScopedLock sl (lock);
    return requests;
}

void LoopbackHttpServer::run()
{
    while (! threadShouldExit())
    {
        std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());

        // A null connection means the listener was closed, which is how the destructor ends the
        // loop.
        if (connection == nullptr)
            return;

        handle (*connection);
    }
}

void LoopbackHttpServer::handle (juce::StreamingSocket& connection)
{
    juce::String head;

    if (! readHead (connection, head))
        return;

    const auto lines = juce::StringArray::fromLines (head);
    // For a request line such as "PUT /part HTTP/1.1", token 0 is the method and token 1 the path.
    const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", {});
    Request request { requestLine[0], requestLine[1], {} };
    // Stays 0 when the head has no Content-Length, so no body is read.
    juce::int64 contentLength = 0;

    for (const auto& line : lines)
    {
        if (line.startsWithIgnoreCase ("content-length:"))
            contentLength = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

        // Clients that send Expect: 100-continue hold back the body until they get this interim
        // reply, so it must go out before the body is read.
        if (line.startsWithIgnoreCase ("expect:") && line.containsIgnoreCase ("100-continue"))
            send (connection, "HTTP/1.1 100 Continue\r\n\r\n");
    }

    request.body.setSize ((size_t) contentLength);

    if (! readExactly (connection, request.body.getData(), (int) contentLength))
        return;

    juce::String reply;

    {
        const juce::ScopedLock sl (lock);
        requests.add (request);

        // Every PUT is answered with an ETag whatever its path; its body is kept only in the
        // request log and is not added to the served files.
        if (request.method == "PUT")
        {
            reply = "HTTP/1.1 200 OK\r\nETag: \"" + etagFor (request.body) + "\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        }
        else if (auto file = files.find (request.path); file != files.end())
        {
            // The header and the bytes are written while the lock is held, so serve() and
            // getRequests() wait until the download has been sent.
            send (connection, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                                  + juce::String ((juce::int64) file->second.getSize()) + "\r\nConnection: close\r\n\r\n");
            connection.write (file->second.getData(), (int) file->second.getSize());
            return;
        }
        else
        {
            reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        }
    }

    // The PUT and 404 replies are sent after the lock is released.
    send (connection, reply);
}

} // namespace vexlo::test
