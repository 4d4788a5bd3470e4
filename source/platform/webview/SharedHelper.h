#pragma once

#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

/*  Where editors find the browser helper that serves every view on one data folder, shared by
    the plug-in and the helper (which does not link JUCE). Both live in the data folder, which
    only its user may enter: the socket the helper listens on, and the file it holds locked for
    as long as it uses the folder, so that no two helpers ever use one profile at once.

    Each X display has its own: a helper's windows can be embedded only on its own display.
*/
namespace vexlo::sharedhelper
{

/** The argument that starts the helper as the one serving the folder, rather than as the
    private helper of the plug-in on its standard input and output.
*/
inline constexpr const char* serveArgument = "--serve";

/** The display's name, as a file name may hold it. */
inline std::string displayTag (const char* display)
{
    std::string tag;

    for (const auto* c = display != nullptr ? display : ""; *c != 0 && tag.size() < 64; ++c)
        tag += (*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ? *c : '_';

    return tag;
}

inline std::string socketName (const char* display)  { return "browser-" + displayTag (display) + ".socket"; }
inline std::string lockName (const char* display)    { return "browser-" + displayTag (display) + ".lock"; }

/** A path to the name in the folder open as the descriptor: short whatever the folder's own
    path is, as a socket's address must be.
*/
inline std::string pathInFolder (int folderFd, const std::string& name)
{
    return "/proc/self/fd/" + std::to_string (folderFd) + "/" + name;
}

/** Connects to the socket of that name in the folder open as folderFd: a non-blocking,
    close-on-exec descriptor, or -1 when nothing answers there, or when what answers is not a
    process of this user.
*/
inline int connectInFolder (int folderFd, const std::string& name)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = pathInFolder (folderFd, name);

    if (path.size() >= sizeof (address.sun_path))
        return -1;

    std::snprintf (address.sun_path, sizeof (address.sun_path), "%s", path.c_str());
    const auto fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

    if (fd < 0)
        return -1;

    ucred peer {};
    socklen_t peerSize = sizeof (peer);

    // Never waits: a helper that listens and has room takes it at once, and one too busy to
    // take it counts as none.
    if (connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0
        || getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0
        || peer.uid != getuid())
    {
        close (fd);
        return -1;
    }

    return fd;
}

} // namespace vexlo::sharedhelper
