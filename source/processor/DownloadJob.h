#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace vexlo
{

/** One queued download or prefetch of the player: runs its callback once on a pool thread,
    unless the pool told it to exit before it started.
*/
class DownloadJob : public juce::ThreadPoolJob
{
public:
    using Callback = std::function<void (const juce::String& url, const juce::String& cacheKey)>;

    DownloadJob (const juce::String& url, const juce::String& cacheKey, Callback callback);

    JobStatus runJob() override;

private:
    juce::String url;
    juce::String cacheKey;
    Callback callback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadJob)
};

} // namespace vexlo
