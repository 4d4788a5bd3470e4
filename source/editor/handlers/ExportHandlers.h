#pragma once

#include "daw/DawAdapter.h"
#include "daw/tasks/ExportFolder.h"
#include "platform/webview/NativeFunction.h"

namespace vexlo
{

class DawBridge;

/** The bounce that "vexlo.exportFromDaw" asks for with these arguments: the object in
    argument 0, with WAV, 24 bits, "vexlo_export" and the default folder for what it leaves out.
*/
ExportRequest makeExportRequest (const juce::Array<juce::var>& args);

/** "vexlo.exportFromDaw": bounces the session's mix as the object in argument 0 asks, with
    WAV, 24 bits, "vexlo_export" and the default folder for whatever it leaves out. The file
    the export answers with becomes one the page may upload and clean up.
*/
void handleExportFromDaw (DawBridge& bridge, const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

} // namespace vexlo
