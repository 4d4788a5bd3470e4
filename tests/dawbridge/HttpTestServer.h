#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace vexlo::test
{

/** A loopback HTTP/1.1 server that answers every request with one scripted response and
    records what it received. It answers "Expect: 100-continue", and can read the request
    body slowly so that a client's progress can be watched while it sends.
*/
class HttpTestServer : private juce::Thread
{
public:
    struct Response
    {
        int status = 200;
        // Sent first, in this order; then Content-Length and "Connection: close" unless given here.
        std::vector<std::pair<juce::String, juce::String>> headers;
        juce::String body;
    };

    struct Request
    {
        juce::String method, target;
        juce::StringPairArray headers;
        juce::MemoryBlock body;
    };

    HttpTestServer();
    ~HttpTestServer() override;

    int getPort() const noexcept    { return port; }

    void respondWith (Response response);

    /** Reads request bodies in pieces of this many bytes with a pause after each. */
    void readSlowly (int bytesPerPiece, int pauseMs);

    juce::Array<Request> requests() const;

    /** A port on which nothing listens, so that a connection to it is refused. */
    static int closedPort();

private:
    void run() override;
    void serve (juce::StreamingSocket& connection);

    juce::StreamingSocket listener;
    int port = 0;

    juce::CriticalSection lock;
    Response response;
    int pieceBytes = 0, pieceMs = 0;
    juce::Array<Request> received;
};

} // namespace vexlo::test
