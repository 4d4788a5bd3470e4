/*
 * Starts and ends the child servers the player tests use: nginx with a generated config, and a
 * Python script that logs each request. ServerProcess holds the child's pid. launch starts the
 * child with its standard streams on /dev/null, and isRunning and stop reap it with waitpid. Each
 * server finds a loopback port, then waitForPort waits until that port accepts connections. The
 * Python server writes its port to a file. It also logs "begin PATH" and "end PATH" lines, which
 * requestLog, countRequests and waitUntilIdle read back from disk on every call.
 */
#include "TestServers.h"

#include "common/ChildLauncher.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

ServerProcess::~ServerProcess()
{
    stop();
}

bool ServerProcess::isRunning() const
{
    // pid <= 0 means the process was never launched, failed to launch, or has already been reaped.
    if (pid <= 0)
        return false;

    int status = 0;

    // With WNOHANG, 0 means the child is still alive. Any other result (exited and now reaped, or
    // an error) counts as not running. pid is mutable so this const check can clear it.
    if (waitpid (pid, &status, WNOHANG) == 0)
        return true;

    pid = -1; // ended and reaped
    return false;
}

void ServerProcess::stop()
{
    if (pid <= 0)
        return;

    ::kill (pid, SIGKILL);
    // The blocking waitpid reaps the killed child. Resetting pid makes a later stop or the
    // destructor a no-op.
    waitpid (pid, nullptr, 0);
    pid = -1;
}

// The first element of the command is the program's path.
bool ServerProcess::launch (const juce::StringArray& command)
{
    std::vector<std::string> arguments;

    for (const auto& argument : command)
        arguments.push_back (argument.toStdString());

    // The servers speak only through their ports and files; the test's output stays readable.
    const auto devNull = open ("/dev/null", O_RDWR | O_CLOEXEC);
    vexlo::test::StandardStreams streams;
    streams.input = streams.output = streams.error = devNull;

    pid = vexlo::test::launchWithParentDeath (arguments.front(), arguments, nullptr, streams, SIGKILL);

    // Closes the parent's copy of /dev/null once the child has been started.
    if (devNull >= 0)
        close (devNull);

    return pid > 0;
}

// Tries a 200 ms connect about every 20 ms until the deadline. A successful connect shows only
// that something is listening on the port.
bool ServerProcess::waitForPort (int port, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        juce::StreamingSocket socket;

        if (socket.connect ("127.0.0.1", port, 200))
            return true;

        juce::Thread::sleep (20);
    }

    return false;
}

//==============================================================================
namespace
{
    // Binding to port 0 lets the system pick a free port. The socket is closed on return, so
    // another process can take the port before nginx binds it.
    int pickFreePort()
    {
        juce::StreamingSocket socket;
        socket.createListener (0, "127.0.0.1");
        return socket.getBoundPort();
    }

    // Every file nginx writes goes into the work folder, so it needs no privileged paths. "daemon
    // off" and "master_process off" keep it one foreground process, so the launched pid is nginx
    // itself and kill and waitpid reach it.
    juce::String nginxConfig (const juce::File& root, const juce::File& work, int port)
    {
        const auto w = work.getFullPathName();
        const auto r = root.getFullPathName();

        return "daemon off;\n"
               "master_process off;\n"
               "worker_processes 1;\n"
               "pid " + w + "/nginx.pid;\n"
               "error_log " + w + "/error.log;\n"
               "events { worker_connections 64; }\n"
               "http {\n"
               "  access_log " + w + "/access.log;\n"
               "  client_body_temp_path " + w + "/body;\n"
               "  proxy_temp_path " + w + "/proxy;\n"
               "  fastcgi_temp_path " + w + "/fastcgi;\n"
               "  uwsgi_temp_path " + w + "/uwsgi;\n"
               "  scgi_temp_path " + w + "/scgi;\n"
               "  default_type application/octet-stream;\n"
               "  server {\n"
               "    listen 127.0.0.1:" + juce::String (port) + ";\n"
               "    location /files/ { alias " + r + "/; }\n"
               "    location /slow/ { alias " + r + "/; limit_rate 64k; }\n"
               "    location /gzipped/ { alias " + r + "/; gzip_static always; }\n"
               "    location /moved/ { rewrite ^/moved/(.*)$ /files/$1 redirect; }\n"
               "    location = /missing { return 404 \"no such track\\n\"; }\n"
               "    location = /broken { return 500 \"the server broke\\n\"; }\n"
               "  }\n"
               "}\n";
    }
}

NginxServer::NginxServer (const juce::File& root, const juce::File& workFolder)
{
    workFolder.createDirectory();
    const auto config = workFolder.getChildFile ("nginx.conf");

    // The port is free when chosen but taken by nginx only a moment later: retry on a clash.
    for (int attempt = 0; attempt < 5 && ! isRunning(); ++attempt)
    {
        port = pickFreePort();
        config.replaceWithText (nginxConfig (root, workFolder, port));

        if (! launch ({ "/usr/sbin/nginx", "-p", workFolder.getFullPathName(), "-c", config.getFullPathName(),
                        "-e", workFolder.getChildFile ("error.log").getFullPathName() }))
            continue;

        // An nginx that lost the port race exits. The isRunning check catches that even when the
        // port answers, because another process took it.
        if (! waitForPort (port, 5000) || ! isRunning())
            stop();
    }

    // ADD_FAILURE records a non-fatal failure, so the test continues against a server that is not
    // running.
    if (! isRunning())
        ADD_FAILURE() << "nginx did not start: " << workFolder.getChildFile ("error.log").loadFileAsString();
}

juce::String NginxServer::url (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
}

//==============================================================================
MisbehavingServer::MisbehavingServer (const juce::File& root, const juce::File& workFolder)
    : logFile (workFolder.getChildFile ("requests.log"))
{
    // The script gets the served root, the file to write its port to, and the request log path.
    // The loop waits up to 500 × 10 ms = 5 s for the port file. If the file never appears, its
    // empty content reads as 0, which is reported below.
    workFolder.createDirectory();
    const auto portFile = workFolder.getChildFile ("port");
    const auto script = juce::File (VEXLO_SOURCE_DIR).getChildFile ("tests/player/audio_server.py");

    if (launch ({ "/usr/bin/python3", script.getFullPathName(), root.getFullPathName(),
                  portFile.getFullPathName(), logFile.getFullPathName() }))
    {
        for (int i = 0; i < 500 && ! portFile.existsAsFile(); ++i)
            juce::Thread::sleep (10);

        port = portFile.loadFileAsString().getIntValue();
    }

    if (port == 0 || ! waitForPort (port, 5000))
        ADD_FAILURE() << "audio_server.py did not start";
}

juce::String MisbehavingServer::url (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
}

// Reads the whole log file on every call, so each result reflects the requests logged up to that
// moment.
juce::StringArray MisbehavingServer::requestLog() const
{
    juce::StringArray lines;
    lines.addLines (logFile.loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}

// Counts only "begin" lines whose path starts with pathStart, so each request counts once however
// it ends.
int MisbehavingServer::countRequests (const juce::String& pathStart) const
{
    int count = 0;

    for (const auto& line : requestLog())
        if (line.startsWith ("begin " + pathStart))
            ++count;

    return count;
}

bool MisbehavingServer::waitUntilIdle (int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        int open = 0;

        // "begin" adds one and "end" subtracts one. For example, begin A, begin B, end A leaves 1,
        // and the loop keeps polling. An empty log counts as idle at once.
        for (const auto& line : requestLog())
            open += line.startsWith ("begin ") ? 1 : (line.startsWith ("end ") ? -1 : 0);

        if (open == 0)
            return true;

        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        juce::Thread::sleep (20);
    }
}
