#include "BrowserServer.h"
#include "HelperQuit.h"

#include <glib-unix.h>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace vexlo::helper
{

namespace
{
    /** How long a helper started for a plug-in waits for it to connect. */
    constexpr guint firstClientSeconds = 30;
}

struct BrowserServer::Client
{
    /** The client's socket, if it has one, closed after the channel on it has gone. */
    struct Socket
    {
        int fd;
        ~Socket()  { if (fd >= 0) close (fd); }
    };

    Client (BrowserServer& server, int in, int out, int socketFd)
        : socket { socketFd },
          channel (in, out,
                   [this] (helperframes::Frame frame)
                   {
                       if (! ending)
                           view->handleFrame (frame);
                   },
                   [this, &server] { server.endClient (*this); }),
          view (std::make_unique<BrowserView> (channel, server.context, [this, &server] { server.endClient (*this); }))
    {
        channel.send (helperframes::FrameType::ready, std::to_string (view->getPlugWindowId()));
    }

    ~Client()
    {
        view = nullptr;
    }

    bool ending = false;
    Socket socket;
    HelperChannel channel;
    std::unique_ptr<BrowserView> view;
};

BrowserServer::BrowserServer (const std::string& userDataFolder)
    : context (BrowserView::makeWebContext (userDataFolder))
{
}

BrowserServer::~BrowserServer()
{
    for (const auto source : { listenSource, removalSource, firstClientDeadline })
        if (source != 0)
            g_source_remove (source);

    clients.clear();
    stopServing();
    g_object_unref (context);
}

void BrowserServer::addView (int inputFd, int outputFd)
{
    clients.push_back (std::make_unique<Client> (*this, inputFd, outputFd, -1));
}

void BrowserServer::serve (int fd, int folder, const std::string& name)
{
    listenFd = fd;
    folderFd = folder;
    socketName = name;
    listenSource = g_unix_fd_add (listenFd, G_IO_IN, connectionWaiting, this);

    firstClientDeadline = g_timeout_add_seconds (firstClientSeconds, +[] (gpointer self) -> gboolean
                                                 {
                                                     auto& server = *static_cast<BrowserServer*> (self);
                                                     server.firstClientDeadline = 0;

                                                     if (server.clients.empty())
                                                         server.quit();

                                                     return G_SOURCE_REMOVE;
                                                 },
                                                 this);
}

gboolean BrowserServer::connectionWaiting (gint, GIOCondition, gpointer self)
{
    auto& server = *static_cast<BrowserServer*> (self);

    for (;;)
    {
        const auto fd = accept4 (server.listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);

        if (fd < 0)
            return G_SOURCE_CONTINUE;

        // The folder is the user's alone, so is its socket; a peer of another user is refused
        // all the same.
        ucred peer {};
        socklen_t peerSize = sizeof (peer);

        if (getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != getuid())
        {
            close (fd);
            continue;
        }

        server.clients.push_back (std::make_unique<Client> (server, fd, fd, fd));
    }
}

void BrowserServer::endClient (Client& client)
{
    // Let go of later, outside the channel's and the view's own callbacks.
    client.ending = true;

    if (removalSource == 0)
        removalSource = g_idle_add (removeEndedClients, this);
}

gboolean BrowserServer::removeEndedClients (gpointer self)
{
    auto& server = *static_cast<BrowserServer*> (self);
    server.removalSource = 0;
    server.clients.remove_if ([] (const std::unique_ptr<Client>& client) { return client->ending; });

    // The last view has gone: no new one is taken from now on (a plug-in that comes later
    // starts a helper of its own, which waits until this one has written the profile).
    if (server.clients.empty())
        server.quit();

    return G_SOURCE_REMOVE;
}

void BrowserServer::quit()
{
    stopServing();

    if (quitting)
        return;

    quitting = true;
    quitHelper();
}

void BrowserServer::stopServing()
{
    if (listenSource != 0)
        g_source_remove (std::exchange (listenSource, 0u));

    if (listenFd >= 0)
    {
        unlinkat (folderFd, socketName.c_str(), 0);
        close (std::exchange (listenFd, -1));
    }
}

} // namespace vexlo::helper
