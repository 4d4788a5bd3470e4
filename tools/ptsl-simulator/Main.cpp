// ptsl-simulator: a stand-in for Pro Tools' scripting service (PTSL) on the loopback interface,
// a real gRPC server answering "/ptsl.PTSL/SendGrpcRequest" from a small in-memory session.
//
//   ptsl-simulator [--port N] [--log FILE] [--script FILE] [--session-name NAME] [--keepalive-ms N]
//
//   --port N             listen on 127.0.0.1:N; 0 (the default) picks a free port. The first line
//                        on stdout is always "PORT <n>", flushed once the server accepts calls.
//   --log FILE           append every request as one JSON object a line:
//                        {"command", "task_id", "version", "version_minor", "session_id", "body"}
//   --script FILE        JSON rules, read again whenever the file changes:
//                        {"rules": [{"command": 42, ...}, ...]}; the first rule of a command that
//                        has uses left applies. Keys of a rule:
//                          "times"        uses before the rule lapses (default: unlimited)
//                          "delay_ms"     wait before answering
//                          "status", "body", "error"
//                                         answer with this task status (4 failed, 5 waiting for
//                                         user input) and texts, instead of the session model
//                          "grpc_status", "grpc_message"
//                                         answer with a gRPC error status (trailers only)
//                          "exit"         true: end the process without answering (drops the connection)
//                          "bounce"       command 28: "write" (default), "grow" (the file keeps growing
//                                         for about a second after the reply) or "none" (no file)
//                          "output_name"  command 28: the file name to write (e.g. to overwrite one)
//   --session-name NAME  the open session's name (default "Simulated Session")
//   --keepalive-ms N     PING every connection that often, also while a call waits for its answer
//
// A bounce writes "<File_name>_01.wav" (or .aif) into the request's directory, as Pro Tools names
// it; MP3 bounces write nothing, as on a Pro Tools without the MP3 codec licence.
// SIGTERM or SIGINT shut the server down.

#include "PtslService.h"

#include <grpcpp/grpcpp.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

using namespace vexlo::simulator;

namespace
{

int stopPipe[2] = { -1, -1 };

void requestStop (int)
{
    const char stopByte = 1;
    [[maybe_unused]] const auto written = write (stopPipe[1], &stopByte, 1);
}

struct Options
{
    int port = 0;
    juce::File log;
    juce::File script;
    juce::String sessionName { "Simulated Session" };
    int keepaliveMs = 0;
};

bool parseOptions (int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string flag = argv[i];
        const juce::String value = juce::String::fromUTF8 (argv[i + 1]);

        if (flag == "--port")
            options.port = value.getIntValue();
        else if (flag == "--log")
            options.log = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (flag == "--script")
            options.script = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (flag == "--session-name")
            options.sessionName = value;
        else if (flag == "--keepalive-ms")
            options.keepaliveMs = value.getIntValue();
        else
            return false;
    }

    return argc % 2 == 1;
}

} // namespace

int main (int argc, char** argv)
{
    Options options;

    if (! parseOptions (argc, argv, options))
    {
        std::fprintf (stderr, "usage: ptsl-simulator [--port N] [--log FILE] [--script FILE] [--session-name NAME] [--keepalive-ms N]\n");
        return 2;
    }

    // Whichever thread a stop signal lands on, the handler only wakes main through the pipe.
    if (pipe (stopPipe) != 0)
        return 1;

    struct sigaction onStop {};
    onStop.sa_handler = requestStop;
    sigaction (SIGTERM, &onStop, nullptr);
    sigaction (SIGINT, &onStop, nullptr);

    RequestLog log (options.log);
    Script script (options.script);
    SessionModel model (options.sessionName);
    BounceWriter bounces;
    PtslService service (log, script, model, bounces);

    int boundPort = 0;
    grpc::ServerBuilder builder;
    builder.AddListeningPort ("127.0.0.1:" + std::to_string (options.port), grpc::InsecureServerCredentials(), &boundPort);
    builder.RegisterService (&service);

    if (options.keepaliveMs > 0)
    {
        // PINGs at that interval for as long as a call lasts, however little data moves.
        builder.AddChannelArgument (GRPC_ARG_KEEPALIVE_TIME_MS, options.keepaliveMs);
        builder.AddChannelArgument (GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
        builder.AddChannelArgument (GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
        builder.AddChannelArgument (GRPC_ARG_HTTP2_MIN_SENT_PING_INTERVAL_WITHOUT_DATA_MS, options.keepaliveMs);
    }
    auto server = builder.BuildAndStart();

    if (server == nullptr || boundPort == 0)
    {
        std::fprintf (stderr, "ptsl-simulator: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }

    std::printf ("PORT %d\n", boundPort);
    std::fflush (stdout);

    char stopByte = 0;

    while (read (stopPipe[0], &stopByte, 1) < 0 && errno == EINTR)
        continue;

    server->Shutdown (std::chrono::system_clock::now() + std::chrono::seconds (1));
    return 0;
}
