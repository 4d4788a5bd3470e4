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

    Commands run on the DAW worker thread. disconnect() may also come from a stopping thread
    while a command waits for its reply: the command then fails at once with the transport's
    error, and a registration that was in flight is not kept.

    isConnected() runs on the worker thread too: it reads what the DAW sent since the last
    command, so it reports a connection the DAW closed or took away as not connected.
*/
class ProToolsAdapter : public DawAdapter
{
public:
    explicit ProToolsAdapter (std::string host, int port = Http2Client::defaultPort);

    bool connect() override;
    void disconnect() override;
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

    /** Bounces the session's mix as the JSON request describes. */
    DawResult exportMix (const std::string& json);

private:
    /** Sends one PTSL request and reports Pro Tools' answer; statuses 4 and 5 are failures. */
    DawResult sendCommand (int commandId, const std::string& json);

    mutable Http2Client client;   // isConnected() reads the connection
    mutable std::mutex sessionLock;
    std::string sessionId;
    std::atomic<bool> registered { false };
    uint64_t disconnectCount = 0;   // under sessionLock: tells connect() that a disconnect overtook it
};

} // namespace vexlo
