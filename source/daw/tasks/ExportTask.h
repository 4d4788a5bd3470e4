#pragma once

#include "daw/DawAdapter.h"
#include "platform/webview/NativeFunction.h"

namespace vexlo
{

class DawBridge;

/** Has Pro Tools bounce its mix into a folder, finds the file it wrote, waits for the file to
    settle and answers with its path, size and length in seconds.
*/
struct ExportTask
{
    DawBridge* bridge;
    NativeFunctionCompletion completion;
    ExportRequest request;

    void operator()() const;

private:
    juce::var bounce() const;
};

} // namespace vexlo
