#pragma once

#include "daw/DawAdapter.h"
#include "daw/http2/Http2Client.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace vexlo
{

/** Drives Pro Tools through its scripting service: each command is one PTSL request, a command
    id plus a JSON body, carried as a gRPC unary call over HTTP/2.

    Commands run on the DAW worker thread. disconnect() and stop() may also come from a
    stopping thread while a command waits for its reply: the command then fails at once with
    the transport's error, and a registration that was in flight is not kept.

    Every command has a deadline. Pro Tools answers the registration, a query, a transport
    command or a marker edit within milliseconds; commandTimeoutMs leaves room for a DAW that is
    busy loading or saving, and a command still unanswered after it fails, so that a DAW which
    takes a command and never answers holds up the page's queue no longer than that. A bounce
    answers only once it has run: see exportTimeoutMs.

    isConnected() runs on the worker thread too: it reads what the DAW sent since the last
    command, so it reports a connection the DAW closed or took away as not connected.
*/
class ProToolsAdapter : public DawAdapter
{
public:
    static constexpr int commandTimeoutMs = 10000;

    explicit ProToolsAdapter (std::string host, int port = Http2Client::defaultPort);

    /** The deadline of the commands other than a bounce; commandTimeoutMs unless set. */
    void setCommandTimeout (int milliseconds) noexcept   { commandDeadlineMs = milliseconds; }

    /** A bounce's deadline. A real-time bounce takes as long as its audio, an offline one
        usually less but more on a session heavier than the machine plays live: twice the length
        plus five minutes for Pro Tools to prepare and write the file. A bounce whose length Pro
        Tools decides (no range given) gets four hours.
    */
    static int exportTimeoutMs (double bounceSeconds);

    bool connect() override;
    void disconnect() override;
    void stop() override;
    void resume() override;
    bool isConnected() const override;
    std::string getSessionId() const override;

    DawResult getSessionName() override;
    DawResult getTransportState() override;
    DawResult getTimelineSelection() override;
    DawResult togglePlay() override;
    DawResult seek (double seconds) override;
    DawResult setSelection (double inSeconds, double outSeconds, double playStartSeconds) override;
    DawResult setLoopPlayback (bool enabled) override;
    DawResult getMarkers() override;
    DawResult createMarker (int number, double startSeconds, double endSeconds,
                            const std::string& name, const std::string& comments) override;
    DawResult clearMarkers (const std::vector<int>& numbers) override;

    DawResult exportMix (const std::string& json, double bounceSeconds) override;

private:
    /** Sends one PTSL request and reports Pro Tools' answer; statuses 4 and 5 are failures.
        Without an answer within timeoutMs (negative: the command deadline) the command fails.
    */
    DawResult sendCommand (int commandId, const std::string& json, int timeoutMs = -1);

    mutable Http2Client client;   // isConnected() reads the connection
    mutable std::mutex sessionLock;
    std::string sessionId;
    std::atomic<bool> registered { false };
    int commandDeadlineMs = commandTimeoutMs;
    uint64_t disconnectCount = 0;   // under sessionLock: tells connect() that a disconnect overtook it
};

} // namespace vexlo
