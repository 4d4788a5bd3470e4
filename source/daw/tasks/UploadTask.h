#pragma once

#include "platform/webview/NativeFunction.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace vexlo
{

class DawTaskContext;

/** One block of a local file sent with an HTTP PUT to a URL of the page's choosing, read from
    the file as it goes out. While the body goes out, the shared upload counters count from the
    bytes already sent before this block; the reply carries the part's ETag.
*/
struct UploadTask
{
    std::shared_ptr<DawTaskContext> context;
    NativeFunctionCompletion completion;
    juce::String tempPath;
    juce::int64 offset;
    juce::int64 length;
    juce::String url;
    int partNumber;
    juce::int64 cumulativeBefore;
    juce::int64 totalBytes;

    void operator()() const;

private:
    juce::var send() const;
};

} // namespace vexlo
