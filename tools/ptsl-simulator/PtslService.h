#pragma once

#include "BounceWriter.h"
#include "RequestLog.h"
#include "Script.h"
#include "SessionModel.h"

#include "ptsl.grpc.pb.h"

namespace vexlo::simulator
{

/** The PTSL service's one method: logs the request, applies the script's rule for its command,
    and otherwise lets the session model (or, for a bounce, the bounce writer) answer.
*/
class PtslService final : public ptsl::PTSL::Service
{
public:
    PtslService (RequestLog& log, Script& script, SessionModel& model, BounceWriter& bounces);

    grpc::Status SendGrpcRequest (grpc::ServerContext* context, const ptsl::Request* request,
                                  ptsl::Response* response) override;

private:
    Answer answer (int command, const std::string& body, const Rule& rule);

    RequestLog& log;
    Script& script;
    SessionModel& model;
    BounceWriter& bounces;
};

} // namespace vexlo::simulator
