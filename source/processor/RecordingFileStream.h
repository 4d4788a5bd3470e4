#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace vexlo
{

/** The first write to a recording's file that failed, and why. Set by whichever thread writes
    the file; read by the device callback (only `happened`) and, once the writing has ended, by
    the message thread.
*/
struct RecordingWriteFailure
{
    std::atomic<bool> happened { false };
    juce::String reason; // written once, before `happened` is set

    void reset();
};

/** A recording's file stream. Every write goes straight to the file, with no buffer of its own
    that could hide a failure until later; a write that the system takes only in part is carried
    on from where it stopped, and the first write that fails is noted in the shared record, so
    the recorder knows when the file stopped growing.
*/
class RecordingFileStream : public juce::FileOutputStream
{
public:
    RecordingFileStream (const juce::File& fileToWrite, RecordingWriteFailure& failureToNote);

    bool write (const void* data, size_t numBytes) override;
    bool setPosition (juce::int64 newPosition) override;

private:
    bool noteFailure();

    RecordingWriteFailure& failure;

    JUCE_DECLARE_NON_COPYABLE (RecordingFileStream)
};

} // namespace vexlo
