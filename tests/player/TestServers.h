#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

/** A server process that the test starts and ends itself (by its pid, in the destructor). The
    server also gets SIGKILL when the thread that started it dies, so a test process that
    crashes or is killed leaves no server behind.
*/
class ServerProcess
{
public:
    ~ServerProcess();

    bool isRunning() const;
    void stop();

protected:
    bool launch (const juce::StringArray& command);
    static bool waitForPort (int port, int timeoutMs);

private:
    mutable pid_t pid = -1;
};

/** Debian's nginx, run unprivileged in the foreground on a free loopback port, serving the
    files of `root` under /files/, the same files at 64 KiB/s under /slow/, a redirect
    /moved/NAME -> /files/NAME, and the error replies /missing (404) and /broken (500) with bodies.
    /gzipped/NAME serves NAME.gz as NAME with "Content-Encoding: gzip" whatever the client
    accepts, as servers of precompressed files and object stores with that metadata do.
*/
class NginxServer : public ServerProcess
{
public:
    NginxServer (const juce::File& root, const juce::File& workFolder);

    juce::String url (const juce::String& path) const;

private:
    int port = 0;
};

/** The project's own server for peers that break off or stall (see audio_server.py). */
class MisbehavingServer : public ServerProcess
{
public:
    MisbehavingServer (const juce::File& root, const juce::File& workFolder);

    juce::String url (const juce::String& path) const;

    /** Request lines logged so far ("begin PATH" / "end PATH"). */
    juce::StringArray requestLog() const;
    int countRequests (const juce::String& pathStart) const;
    bool waitUntilIdle (int timeoutMs) const;

private:
    juce::File logFile;
    int port = 0;
};
