#pragma once

#include "daw/DawAdapter.h"

#include <string>

namespace vexlo
{

/** The two debug files around the marker commands, at fixed paths so support can ask for them.
    Carriage returns are removed, and failures to write are ignored: they never change a result.
*/
namespace MarkerDebugLog
{
    /** Appends the marker request's JSON text to "/tmp/vexlo-createmarker.log". */
    void appendCreateRequest (const std::string& json);

    /** Appends the create command's outcome as one line to "/tmp/vexlo-createmarker.log". */
    void appendCreateResult (const DawResult& result);

    /** Replaces "/tmp/vexlo-getmarkers.log" with the list command's outcome. */
    void replaceListResult (const DawResult& result);
}

} // namespace vexlo
