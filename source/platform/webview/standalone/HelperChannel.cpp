#include "HelperChannel.h"

#include <glib-unix.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vexlo::helper
{

HelperChannel::HelperChannel (int in, int out, FrameHandler frameHandler, EndHandler endHandler)
    : inputFd (in), outputFd (out), onFrame (std::move (frameHandler)), onEnd (std::move (endHandler))
{
    fcntl (inputFd, F_SETFL, fcntl (inputFd, F_GETFL) | O_NONBLOCK);
    sourceId = g_unix_fd_add (inputFd, static_cast<GIOCondition> (G_IO_IN | G_IO_HUP | G_IO_ERR), inputReady, this);
}

HelperChannel::~HelperChannel()
{
    if (sourceId != 0)
        g_source_remove (sourceId);
}

gboolean HelperChannel::inputReady (gint, GIOCondition, gpointer self)
{
    auto& channel = *static_cast<HelperChannel*> (self);

    if (channel.readAvailable())
        return G_SOURCE_CONTINUE;

    channel.sourceId = 0;
    channel.onEnd();
    return G_SOURCE_REMOVE;
}

bool HelperChannel::readAvailable()
{
    // One read per wake-up, so a long stream of frames never keeps the page from painting.
    char buffer[65536];
    auto count = read (inputFd, buffer, sizeof (buffer));

    while (count < 0 && errno == EINTR)
        count = read (inputFd, buffer, sizeof (buffer));

    if (count < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK;

    if (count == 0)
        return false;

    reader.append (buffer, static_cast<size_t> (count));

    while (auto frame = reader.next())
        onFrame (std::move (*frame));

    return true;
}

void HelperChannel::send (helperframes::FrameType type, const std::string& payload)
{
    if (outputBroken)
        return;

    std::string frame;

    if (! helperframes::appendFrame (frame, type, payload))
        return;

    size_t written = 0;

    while (written < frame.size())
    {
        const auto count = write (outputFd, frame.data() + written, frame.size() - written);

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
        {
            outputBroken = true;
            return;
        }

        written += static_cast<size_t> (count);
    }
}

} // namespace vexlo::helper
