#pragma once

#include "platform/webview/HelperFrames.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace vexlo
{

/** Runs the browser helper executable and carries frames to and from it over two pipes.

    One I/O thread of its own writes the queued frames and reads the helper's, so neither a
    large frame nor a busy helper ever blocks the caller. The helper leads a process group of
    its own. A helper that ends by itself (it crashed, or was killed) has its whole group ended
    and reaped by the I/O thread, which then reports the end.

    Letting go never waits for the helper: the destructor ends the I/O thread, which leaves at
    once, and closes the helper's input, which tells it to quit; ChildProcessReaper then gives
    the helper quitGraceMs to end by itself, ends whatever is left of its group, and reaps it.
    No thread or descriptor outlives this object, and no process outlives that grace.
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

    /** How long a helper that was let go of has to end by itself. */
    static constexpr int quitGraceMs = 2000;

    HelperProcess (const juce::File& executable, const juce::StringArray& arguments, FrameCallback onFrame,
                   EndCallback onEnd = nullptr);
    ~HelperProcess() override;

    /** A connection to the helper that serves every view on the data folder, for every editor
        of every process of the user: found through its socket in the folder, or started when
        none serves it. Nothing waits for it here; a helper started is waited for on the I/O
        thread, and frames sent meanwhile wait. A helper that cannot be reached, or that goes,
        is reported as ended. Letting go closes the connection only; the helper ends by itself
        once its last view has gone, and ChildProcessReaper reaps one this process started.
    */
    static std::unique_ptr<HelperProcess> connectToShared (const juce::File& executable, const juce::File& userDataFolder,
                                                           FrameCallback onFrame, EndCallback onEnd);

    /** False when the helper could not be started. */
    bool isRunning() const noexcept  { return pid > 0 || shared; }

    /** True once the helper has ended and been reaped. */
    bool hasEnded() const noexcept  { return reaped.load(); }

    /** The helper's process id (also its process group's), or -1 (as for a shared helper). */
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
    HelperProcess (FrameCallback, EndCallback);

    void run() override;
    void findOrStartShared (const juce::File& executable, const juce::File& userDataFolder);
    bool connectShared();
    bool writePending();
    bool readAvailable (helperframes::FrameReader& reader);
    void wake();
    void endGroupAndReap();

    FrameCallback onFrame;
    EndCallback onEnd;
    pid_t pid = -1;
    std::atomic<bool> stopping { false }, reaped { false };
    bool shared = false;
    int folderFd = -1, readyFd = -1; // a shared helper's folder, and the output of one started for it
    std::string socketName;
    int toHelper = -1, fromHelper = -1, wakeFd = -1, exitFd = -1;

    std::mutex outgoingLock;
    std::string outgoing;        // guarded by outgoingLock
    bool closeWhenSent = false;  // guarded by outgoingLock

    std::string inFlight;        // the I/O thread's: frames taken from outgoing, being written
    size_t writeOffset = 0;

    JUCE_DECLARE_NON_COPYABLE (HelperProcess)
};

} // namespace vexlo
