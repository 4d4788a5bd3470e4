#pragma once

#include "common/PeerProcess.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace vexlo::test
{

/** The S3-compatible store (s3rver under node) on a free loopback port, keeping its objects in
    a temporary folder, with the bucket "uploads". Its HTTP calls are S3's multipart API.
*/
class S3Store
{
public:
    S3Store();
    ~S3Store();

    bool isRunning() const noexcept    { return process->isRunning(); }

    /** The address of an object in the bucket. */
    juce::String objectUrl (const juce::String& key) const;

    /** Starts a multipart upload and returns its id; empty on failure. */
    juce::String createMultipartUpload (const juce::String& key) const;

    /** The address to which one part of that upload is PUT. */
    juce::String partUrl (const juce::String& key, const juce::String& uploadId, int partNumber) const;

    /** The ETag the store recorded for a part it received: the MD5 of its bytes, in hex. */
    juce::String storedPartETag (const juce::String& uploadId, int partNumber) const;

    /** Completes the upload from the parts' ETags, in part order; true when the store agreed. */
    bool completeMultipartUpload (const juce::String& key, const juce::String& uploadId,
                                  const juce::StringArray& etags) const;

    /** The stored object's bytes. */
    juce::MemoryBlock getObject (const juce::String& key) const;

private:
    juce::TemporaryFile folderName;
    juce::File folder;
    std::unique_ptr<PeerProcess> process;
};

} // namespace vexlo::test
