#pragma once

#include <string>

namespace vexlo::helper
{

/** The origin of an address as a page sees it in `window.location.origin`: the scheme and host
    in lower case and the port only when it is not the scheme's default. Only http and https
    addresses have one here; for any other address (about:blank, data:, file:) the result is
    empty, and an empty origin is never trusted.
*/
std::string originOf (const char* address);

/** The text as a JavaScript string literal in double quotes. */
std::string quoteForScript (const std::string& text);

} // namespace vexlo::helper
