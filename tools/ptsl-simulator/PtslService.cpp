/*
 * Handles each PTSL call in four steps: log the request, take the script's rule for its command,
 * act on that rule, and otherwise build a reply. A rule can end the process, delay the reply,
 * return a gRPC error, or supply a canned status and texts. Without such a rule, the export-mix
 * command goes to the bounce writer and every other command goes to the session model. The log,
 * script, model and writer are shared by reference across concurrent calls.
 */
#include "PtslService.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace vexlo::simulator
{

// The export-mix (bounce) command, which the bounce writer handles instead of the session model.
static constexpr int exportMixCommand = 28;

PtslService::PtslService (RequestLog& requestLog, Script& rules, SessionModel& session, BounceWriter& writer)
    : log (requestLog), script (rules), model (session), bounces (writer)
{
}

// Waits out a scripted delay, but gives up as soon as the client has gone, so a held call
// never keeps the simulator from shutting down.
static void waitUnlessCancelled (grpc::ServerContext& context, int delayMs)
{
    // The deadline is fixed on the steady clock up front, so the 5 ms polling adds at most one
    // step to the delay.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (delayMs);

    while (std::chrono::steady_clock::now() < until && ! context.IsCancelled())
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
}

grpc::Status PtslService::SendGrpcRequest (grpc::ServerContext* context, const ptsl::Request* request, ptsl::Response* response)
{
    const auto& header = request->header();
    // The request is logged before any rule acts, so even a call that ends the process shows up in
    // the log.
    log.write (header.command(), header.task_id(), header.version(), header.version_minor(),
               header.session_id(), request->request_body_json());

    // Without a matching rule, a default Rule is used: no delay, no exit, no overrides, so the
    // model answers.
    const auto rule = script.take (header.command()).value_or (Rule {});

    // _Exit skips destructors and the server's shutdown, so the client sees its connection drop
    // with no reply.
    if (rule.exitProcess)
        std::_Exit (0);

    if (rule.delayMs > 0)
        waitUnlessCancelled (*context, rule.delayMs);

    // A gRPC error wins over any status, body or error in the same rule; the delay above still
    // applies first.
    if (rule.grpcStatus.has_value())
        return { static_cast<grpc::StatusCode> (*rule.grpcStatus), rule.grpcMessage };

    const auto result = answer (header.command(), request->request_body_json(), rule);

    auto* replyHeader = response->mutable_header();
    // The reply echoes the request's task id and command so the client can match it to its call.
    replyHeader->set_task_id (header.task_id());
    replyHeader->set_command (header.command());
    replyHeader->set_status (result.status);
    response->set_response_body_json (result.body);
    response->set_response_error_json (result.error);
    return grpc::Status::OK;
}

Answer PtslService::answer (int command, const std::string& body, const Rule& rule)
{
    // If any of the three texts is scripted, the model is bypassed; a missing status counts as
    // completed and missing texts are empty.
    if (rule.status.has_value() || rule.body.has_value() || rule.error.has_value())
        return { rule.status.value_or (Answer::completed), rule.body.value_or (""), rule.error.value_or ("") };

    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (body.data(), static_cast<int> (body.size())));

    if (command != exportMixCommand)
        return model.handle (command, parsed);

    const auto error = bounces.bounce (parsed, rule);
    // The writer reports success as an empty message; any other text becomes a failed task with
    // type PT_BounceFailed.
    return error.empty() ? Answer { Answer::completed, "{}", {} } : SessionModel::failure ("PT_BounceFailed", error);
}

} // namespace vexlo::simulator
