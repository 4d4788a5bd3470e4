#pragma once

#include "platform/webview/HelperFrames.h"

#include <glib.h>

#include <functional>

namespace vexlo::helper
{

/** The helper's end of the pipes (or the socket) to one plug-in view: frames arrive on one
    descriptor and are handed to the GLib main loop's thread; frames leave, whole and in order,
    on the other, never holding up the loop, which serves every other view too.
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

    /** Sends one frame, whole and after the ones before it, without waiting: what the plug-in
        has not read yet waits here, up to maximumUnsentSize, past which the plug-in is taken
        for gone. Gives up quietly once the plug-in is gone. A payload too long for a frame is
        not sent.
    */
    void send (helperframes::FrameType type, const std::string& payload);

    /** More than any plug-in that still reads lets pile up: a few answers of the largest size. */
    static constexpr size_t maximumUnsentSize = size_t { 4 } * helperframes::maximumPayloadSize;

private:
    static gboolean inputReady (gint fd, GIOCondition condition, gpointer self);
    static gboolean outputReady (gint fd, GIOCondition condition, gpointer self);
    bool readAvailable();
    bool writeUnsent();
    void breakOutput();

    int inputFd, outputFd;
    FrameHandler onFrame;
    EndHandler onEnd;
    helperframes::FrameReader reader;
    guint sourceId = 0, outputSourceId = 0;
    std::string unsent;
    size_t unsentOffset = 0;
    bool outputBroken = false;
};

} // namespace vexlo::helper
