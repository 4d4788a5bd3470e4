#pragma once

#include "daw/DawAdapter.h"
#include "platform/webview/NativeFunction.h"

#include <memory>

namespace vexlo
{

class DawTaskContext;

/** Has Pro Tools bounce its mix into a folder, finds the file it wrote, waits for the file to
    settle and answers with its path, size and length in seconds.
*/
struct ExportTask
{
    std::shared_ptr<DawTaskContext> context;
    NativeFunctionCompletion completion;
    ExportRequest request;

    void operator()() const;

private:
    juce::var bounce() const;
};

} // namespace vexlo
