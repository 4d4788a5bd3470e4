/*
 * Holds one URL and cache key with a callback that a thread pool runs at most once, since runJob
 * reports the job finished on both of its paths.
 */
#include "processor/DownloadJob.h"

namespace vexlo
{

DownloadJob::DownloadJob (const juce::String& urlToFetch, const juce::String& key, Callback callbackToRun)
    : juce::ThreadPoolJob ("VexloAudioDownload"),
      url (urlToFetch),
      cacheKey (key),
      callback (std::move (callbackToRun))
{
}

juce::ThreadPoolJob::JobStatus DownloadJob::runJob()
{
    if (shouldExit())
        return jobHasFinished;

    callback (url, cacheKey);
    return jobHasFinished;
}

} // namespace vexlo
