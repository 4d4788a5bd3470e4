#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace vexlo::test
{

/** A small HTTP/1.1 server on a free loopback port, in the test's own process: it serves
    files for GET and keeps the body of every PUT, answering it with a digest of the body as
    quoted ETag, the way an S3-style store does. One request per connection.
*/
class LoopbackHttpServer : private juce::Thread
{
public:
    struct Request
    {
        juce::String method, path;
        juce::MemoryBlock body;
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer() override;

    int getPort() const noexcept { return port; }
    juce::String url (const juce::String& path) const;

    /** Serves the bytes for GET requests of this path. */
    void serve (const juce::String& path, juce::MemoryBlock bytes);

    juce::Array<Request> getRequests() const;

private:
    void run() override;
    void handle (juce::StreamingSocket& connection);

    juce::StreamingSocket listener;
    int port = 0;

    mutable juce::CriticalSection lock;
    std::map<juce::String, juce::MemoryBlock> files;
    juce::Array<Request> requests;
};

/** The ETag the server gives a PUT body, without its quotes. */
juce::String etagFor (const juce::MemoryBlock& body);

} // namespace vexlo::test
