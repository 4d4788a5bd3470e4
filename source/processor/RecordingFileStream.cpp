#include "processor/RecordingFileStream.h"

namespace vexlo
{

void RecordingWriteFailure::reset()
{
    happened = false;
    reason.clear();
}

RecordingFileStream::RecordingFileStream (const juce::File& fileToWrite, RecordingWriteFailure& failureToNote)
    : juce::FileOutputStream (fileToWrite, 0), // no buffer: each write reaches the file or fails at once
      failure (failureToNote)
{
}

bool RecordingFileStream::write (const void* data, size_t numBytes)
{
    auto* bytes = static_cast<const char*> (data);

    for (;;)
    {
        const auto before = getPosition();

        if (juce::FileOutputStream::write (bytes, numBytes))
            return true;

        // A write the system took only in part moved the position by what it took; the rest is
        // tried again, so that a full disk reports itself on the next attempt.
        const auto taken = getPosition() - before;

        if (taken <= 0 || static_cast<size_t> (taken) >= numBytes || getStatus().failed())
            return noteFailure();

        bytes += taken;
        numBytes -= static_cast<size_t> (taken);
    }
}

bool RecordingFileStream::setPosition (juce::int64 newPosition)
{
    return juce::FileOutputStream::setPosition (newPosition) || noteFailure();
}

bool RecordingFileStream::noteFailure()
{
    if (! failure.happened.load())
    {
        failure.reason = getStatus().failed() ? getStatus().getErrorMessage() : juce::String ("the file could not be written");
        failure.happened = true;
    }

    return false;
}

} // namespace vexlo
