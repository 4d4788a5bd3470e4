#pragma once

#include "platform/webview/HelperFrames.h"

#include <glib.h>

#include <functional>

namespace vexlo::helper
{

/** The helper's end of the pipes to the plug-in: frames arrive on one descriptor and are
    handed to the GLib main loop's thread; frames leave, whole and in order, on the other.
    When the plug-in side closes the channel reports that it has ended; a frame too long to
    take is passed over, and one of a kind the helper does not know is handed on and ignored.
*/
class HelperChannel
{
public:
    using FrameHandler = std::function<void (helperframes::Frame)>;
    using EndHandler = std::function<void()>;

    HelperChannel (int inputFd, int outputFd, FrameHandler onFrame, EndHandler onEnd);
    ~HelperChannel();

    /** Writes one frame, waiting while the pipe is full; gives up quietly once the plug-in is
        gone. A payload too long for a frame is not sent.
    */
    void send (helperframes::FrameType type, const std::string& payload);

private:
    static gboolean inputReady (gint fd, GIOCondition condition, gpointer self);
    bool readAvailable();

    int inputFd, outputFd;
    FrameHandler onFrame;
    EndHandler onEnd;
    helperframes::FrameReader reader;
    guint sourceId = 0;
    bool outputBroken = false;
};

} // namespace vexlo::helper
