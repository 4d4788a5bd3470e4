#pragma once

#include <string>

namespace vexlo::http2
{

/** Text a server sends (a grpc-message, a header value) as it may go into an error message and on
    to the page: valid UTF-8 without NUL. An octet sequence that is not UTF-8, and a NUL, each
    become U+FFFD; nothing is cut.
*/
std::string toValidText (const std::string& octets);

/** A grpc-message as its sender meant it: percent-decoded, then made valid text. */
std::string decodeGrpcMessage (const std::string& value);

} // namespace vexlo::http2
