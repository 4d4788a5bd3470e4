#pragma once

#include <cstdint>
#include <string>

namespace vexlo
{

struct PtslRequestHeader
{
    std::string taskId;
    int32_t command = 0;
    int32_t version = 0;
    std::string sessionId;
    int32_t versionMinor = 0;
};

/** One request to Pro Tools' scripting service: a small header and the command's JSON text. */
struct PtslRequest
{
    PtslRequestHeader header;
    std::string requestBodyJson;
};

struct PtslResponseHeader
{
    std::string taskId;
    int32_t command = 0;
    int32_t status = 0;
    int32_t fourthValue = 0;   // carried by the service, meaning unknown to us; kept as read
};

/** The service's reply: a status in the header, then the result and error JSON texts. */
struct PtslResponse
{
    PtslResponseHeader header;
    std::string responseBodyJson;
    std::string responseErrorJson;
};

} // namespace vexlo
