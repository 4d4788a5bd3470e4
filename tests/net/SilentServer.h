#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace vexlo::test
{

/** A loopback server that accepts every connection and then neither reads nor answers: a peer
    that has stopped responding. Connections stay open until the server is destroyed.
*/
class SilentServer : private juce::Thread
{
public:
    SilentServer();
    ~SilentServer() override;

    juce::String url (const juce::String& path) const;
    int connectionsAccepted() const noexcept    { return accepted.load(); }

private:
    void run() override;

    juce::StreamingSocket listener;
    int port = 0;
    juce::OwnedArray<juce::StreamingSocket> connections; // the server thread's only
    std::atomic<int> accepted { 0 };
};

} // namespace vexlo::test
