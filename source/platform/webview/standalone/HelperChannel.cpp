#include "HelperChannel.h"

#include <glib-unix.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace vexlo::helper
{

HelperChannel::HelperChannel (int in, int out, FrameHandler frameHandler, EndHandler endHandler)
    : inputFd (in), outputFd (out), onFrame (std::move (frameHandler)), onEnd (std::move (endHandler))
{
    fcntl (inputFd, F_SETFL, fcntl (inputFd, F_GETFL) | O_NONBLOCK);
    fcntl (outputFd, F_SETFL, fcntl (outputFd, F_GETFL) | O_NONBLOCK);
    sourceId = g_unix_fd_add (inputFd, static_cast<GIOCondition> (G_IO_IN | G_IO_HUP | G_IO_ERR), inputReady, this);
}

HelperChannel::~HelperChannel()
{
    if (sourceId != 0)
        g_source_remove (sourceId);

    if (outputSourceId != 0)
        g_source_remove (outputSourceId);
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

    // Past the bound the plug-in has stopped reading for good: it is let go of, not waited for.
    if (unsent.size() - unsentOffset + helperframes::headerSize + payload.size() > maximumUnsentSize)
    {
        breakOutput();
        return;
    }

    // The rest goes once the plug-in has read some: this process never waits for it.
    if (helperframes::appendFrame (unsent, type, payload) && outputSourceId == 0 && writeUnsent())
        outputSourceId = g_unix_fd_add (outputFd, static_cast<GIOCondition> (G_IO_OUT | G_IO_HUP | G_IO_ERR), outputReady, this);
}

bool HelperChannel::writeUnsent()
{
    while (unsentOffset < unsent.size())
    {
        const auto count = write (outputFd, unsent.data() + unsentOffset, unsent.size() - unsentOffset);

        if (count < 0 && errno == EINTR)
            continue;

        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;

        if (count <= 0)
        {
            breakOutput();
            return false;
        }

        unsentOffset += static_cast<size_t> (count);

        // What was written goes once it is a good share, so a long wait never doubles the memory.
        if (unsentOffset > 65536 && unsentOffset * 2 > unsent.size())
        {
            unsent.erase (0, unsentOffset);
            unsentOffset = 0;
        }
    }

    unsent.clear();
    unsentOffset = 0;
    return false;
}

gboolean HelperChannel::outputReady (gint, GIOCondition, gpointer self)
{
    auto& channel = *static_cast<HelperChannel*> (self);

    if (channel.writeUnsent() && ! channel.outputBroken)
        return G_SOURCE_CONTINUE;

    channel.outputSourceId = 0;
    return G_SOURCE_REMOVE;
}

void HelperChannel::breakOutput()
{
    outputBroken = true;
    unsent = {};
    unsentOffset = 0;
}

} // namespace vexlo::helper
