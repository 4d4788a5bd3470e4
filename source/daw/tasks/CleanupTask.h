#pragma once

#include "platform/webview/NativeFunction.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace vexlo
{

class DawTaskContext;

/** Deletes a temporary file the page is done with, then its folder once that folder is empty,
    and resets the upload counters. Answers whether the file was deleted.
*/
struct CleanupTask
{
    std::shared_ptr<DawTaskContext> context;
    NativeFunctionCompletion completion;
    juce::String path;

    void operator()() const;
};

} // namespace vexlo
