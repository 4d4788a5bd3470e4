#include "SilentServer.h"

namespace vexlo::test
{

SilentServer::SilentServer()
    : juce::Thread ("SilentServer")
{
    if (listener.createListener (0, "127.0.0.1"))
    {
        port = listener.getBoundPort();
        startThread();
    }
}

SilentServer::~SilentServer()
{
    signalThreadShouldExit();
    // Closing the listener wakes the waiting accept with nullptr, so the thread can return before
    // stopThread's 5 s limit.
    listener.close();
    stopThread (5000);
}

juce::String SilentServer::url (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
}

void SilentServer::run()
{
    while (! threadShouldExit())
    {
        auto* connection = listener.waitForNextConnection();

        if (connection == nullptr)
            return;

        connections.add (connection);
        ++accepted;
    }
}

} // namespace vexlo::test
