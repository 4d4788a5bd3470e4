#pragma once

#include "platform/webview/HelperFrames.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace vexlo
{

/** Runs the browser helper executable and carries frames to and from it over two pipes.

    One I/O thread of its own writes the queued frames and reads the helper's, so neither a
    large frame nor a busy helper ever blocks the caller. The helper leads a process group of
    its own; the destructor asks it to quit, waits briefly, and ends the whole group if it has
    not gone by then, so no process, thread or descriptor outlives this object. A helper that
    ends by itself (it crashed, or was killed) has its whole group ended and reaped by the I/O
    thread, which then reports the end.
*/
class HelperProcess : private juce::Thread
{
public:
    /** Called on the I/O thread for each frame the helper sends. */
    using FrameCallback = std::function<void (helperframes::Frame)>;

    /** Called once on the I/O thread, after the last frame, when the helper has ended without
        being asked to: its processes are gone and reaped by then. Never called while this
        object is being destroyed.
    */
    using EndCallback = std::function<void()>;

    HelperProcess (const juce::File& executable, const juce::StringArray& arguments, FrameCallback onFrame,
                   EndCallback onEnd = nullptr);
    ~HelperProcess() override;

    /** False when the helper could not be started. */
    bool isRunning() const noexcept  { return pid > 0; }

    /** True once the helper has ended and been reaped. */
    bool hasEnded() const noexcept  { return reaped.load(); }

    /** The helper's process id (also its process group's), or -1. */
    pid_t getProcessId() const noexcept  { return pid; }

    /** Queues a frame for the helper; callable from any thread, frames leave in call order.
        False when the payload is too long for a frame, or the helper has gone.
    */
    bool send (helperframes::FrameType type, const std::string& payload);

    /** As above, with the payload made of the parts one after the other: a payload in pieces
        is copied once, straight into the queue.
    */
    bool send (helperframes::FrameType type, std::initializer_list<std::string_view> payloadParts);

private:
    void run() override;
    bool writePending();
    bool readAvailable (helperframes::FrameReader& reader);
    void wake();
    void reap();
    void endGroupAndReap();

    FrameCallback onFrame;
    EndCallback onEnd;
    pid_t pid = -1;
    std::atomic<bool> stopping { false }, reaped { false };
    int toHelper = -1, fromHelper = -1, wakeFd = -1, exitFd = -1;

    std::mutex outgoingLock;
    std::string outgoing;        // guarded by outgoingLock
    bool closeWhenSent = false;  // guarded by outgoingLock

    std::string inFlight;        // the I/O thread's: frames taken from outgoing, being written
    size_t writeOffset = 0;

    JUCE_DECLARE_NON_COPYABLE (HelperProcess)
};

} // namespace vexlo
