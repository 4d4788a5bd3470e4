// Round-trip time of one PTSL call (the session-name query) to the ptsl-simulator, made by the
// plug-in's own HTTP/2 client through the Pro Tools adapter, side by side with the same call made
// by gRPC's own C++ client to the same server. Both clients keep one connection open and make
// their calls one at a time, interleaved in rounds so that both see the same machine load.
//
//   vexlo_bench_ptsl [calls per round, default 2000]

#include "common/PtslSimulator.h"

#include "daw/ProToolsAdapter.h"
#include "daw/PtslCommand.h"

#include "ptsl.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace
{

constexpr int rounds = 5;
constexpr int warmUpCalls = 200;

struct Summary
{
    double medianMicros = 0.0;
    double p99Micros = 0.0;
    int failures = 0;
};

void timeCalls (const std::function<bool()>& call, int count, std::vector<double>& micros, int& failures)
{
    for (int i = 0; i < count; ++i)
    {
        const auto start = Clock::now();
        const bool ok = call();
        micros.push_back (std::chrono::duration<double, std::micro> (Clock::now() - start).count());
        failures += ok ? 0 : 1;
    }
}

Summary summarise (std::vector<double> micros, int failures)
{
    std::sort (micros.begin(), micros.end());
    return { micros[micros.size() / 2], micros[micros.size() * 99 / 100], failures };
}

} // namespace

int main (int argc, char** argv)
{
    const int callsPerRound = argc > 1 ? std::max (1, std::atoi (argv[1])) : 2000;

    vexlo::test::PtslSimulator simulator;

    if (! simulator.isRunning())
    {
        std::fprintf (stderr, "the ptsl-simulator did not start\n");
        return 1;
    }

    vexlo::ProToolsAdapter adapter ("127.0.0.1", simulator.getPort());

    if (! adapter.connect())
    {
        std::fprintf (stderr, "the adapter could not register with the simulator\n");
        return 1;
    }

    auto stub = ptsl::PTSL::NewStub (grpc::CreateChannel ("127.0.0.1:" + std::to_string (simulator.getPort()),
                                                          grpc::InsecureChannelCredentials()));
    const auto sessionId = adapter.getSessionId();

    const auto ourCall = [&] { return adapter.getSessionName().ok; };

    const auto grpcCall = [&]
    {
        ptsl::Request request;
        auto* header = request.mutable_header();
        header->set_task_id (std::to_string (juce::Time::currentTimeMillis()));
        header->set_command (vexlo::PtslCommand::getSessionName);
        header->set_version (2025);
        header->set_session_id (sessionId);
        header->set_version_minor (6);
        request.set_request_body_json ("{}");

        ptsl::Response response;
        grpc::ClientContext context;
        return stub->SendGrpcRequest (&context, request, &response).ok() && response.header().status() != 4;
    };

    std::vector<double> ours, theirs;
    int ourFailures = 0, theirFailures = 0;

    timeCalls (ourCall, warmUpCalls, ours, ourFailures);
    timeCalls (grpcCall, warmUpCalls, theirs, theirFailures);
    ours.clear();
    theirs.clear();

    for (int round = 0; round < rounds; ++round)
    {
        timeCalls (ourCall, callsPerRound, ours, ourFailures);
        timeCalls (grpcCall, callsPerRound, theirs, theirFailures);
    }

    const auto a = summarise (ours, ourFailures);
    const auto b = summarise (theirs, theirFailures);

    std::printf ("PTSL session-name call, %d calls each, loopback\n", rounds * callsPerRound);
    std::printf ("  Http2Client (ProToolsAdapter): median %8.1f us   p99 %8.1f us   failures %d\n", a.medianMicros, a.p99Micros, a.failures);
    std::printf ("  gRPC C++ client              : median %8.1f us   p99 %8.1f us   failures %d\n", b.medianMicros, b.p99Micros, b.failures);
    std::printf ("  ratio of medians (ours / gRPC): %.2f\n", a.medianMicros / b.medianMicros);
    return a.failures + b.failures == 0 ? 0 : 1;
}
