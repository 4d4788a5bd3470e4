#include "daw/MarkerDebugLog.h"

#include <juce_core/juce_core.h>

namespace vexlo::MarkerDebugLog
{

static const char* const createMarkerLogPath = "/tmp/vexlo-createmarker.log";
static const char* const getMarkersLogPath = "/tmp/vexlo-getmarkers.log";

static juce::String withoutCarriageReturns (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())).removeCharacters ("\r");
}

static juce::String okText (const DawResult& result)
{
    return result.ok ? "true" : "false";
}

void appendCreateRequest (const std::string& json)
{
    juce::FileOutputStream stream { juce::File (createMarkerLogPath) };

    if (stream.openedOk())
        stream.writeText (withoutCarriageReturns (json) + "\n", false, false, "\n");
}

void appendCreateResult (const DawResult& result)
{
    const auto line = juce::String (juce::CharPointer_UTF8 ("  \xe2\x86\x92 ok=")) + okText (result)
                    + " body=" + withoutCarriageReturns (result.body)
                    + " error=" + withoutCarriageReturns (result.error) + "\n";

    juce::File (createMarkerLogPath).appendText (line, false, false, "\n");
}

void replaceListResult (const DawResult& result)
{
    const auto text = "ok=" + okText (result) + "\n"
                    + "body=" + withoutCarriageReturns (result.body) + "\n"
                    + "error=" + withoutCarriageReturns (result.error) + "\n";

    juce::File (getMarkersLogPath).replaceWithText (text, false, false, "\n");
}

} // namespace vexlo::MarkerDebugLog
