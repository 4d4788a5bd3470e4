/*
 * Makes this process the single helper of a private data folder. It opens the folder by
 * descriptor, requires it to be owned by this user with no group or other permission bits, then
 * polls an exclusive flock on the display's lock file every 20 ms. While another process holds the
 * lock, a successful connect to the folder's socket means that helper serves the folder; otherwise
 * it gives up at the deadline. Once locked, it replaces any stale socket and listens.
 */
#include "FolderClaim.h"

#include "platform/webview/SharedHelper.h"

#include <glib.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vexlo::helper
{

namespace
{
    int listenInFolder (int folderFd, const std::string& name)
    {
        // A socket left by a helper that ended without removing it: the lock says it is dead.
        unlinkat (folderFd, name.c_str(), 0);

        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto path = sharedhelper::pathInFolder (folderFd, name);

        // sun_path must also hold the terminating zero, so a path this long would be cut short and
        // name another socket.
        if (path.size() >= sizeof (address.sun_path))
            return -1;

        std::snprintf (address.sun_path, sizeof (address.sun_path), "%s", path.c_str());
        const auto fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

        if (fd >= 0 && bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0 && listen (fd, 64) == 0)
            return fd;

        if (fd >= 0)
            close (fd);

        return -1;
    }
}

FolderClaim claimFolder (const std::string& folder, const char* display, int timeoutMs)
{
    FolderClaim claim;

    // The folder itself, not a link to one, and nobody else's to enter.
    claim.folderFd = open (folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};

    // Any group or other permission bit, even read alone, refuses the folder.
    if (claim.folderFd < 0 || fstat (claim.folderFd, &info) != 0 || info.st_uid != getuid() || (info.st_mode & 077) != 0)
        return claim;

    // Held until this process ends, by which time WebKit's processes have written the profile.
    const auto lockFd = openat (claim.folderFd, sharedhelper::lockName (display).c_str(),
                                O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (lockFd < 0)
        return claim;

    const auto socketName = sharedhelper::socketName (display);
    const auto end = g_get_monotonic_time() + static_cast<gint64> (timeoutMs) * 1000;

    // With a 10000 ms timeout this gives roughly 500 tries, each also trying a connect.
    while (flock (lockFd, LOCK_EX | LOCK_NB) != 0)
    {
        if (const auto other = sharedhelper::connectInFolder (claim.folderFd, socketName); other >= 0)
        {
            close (other);
            close (lockFd);
            claim.outcome = FolderClaim::Outcome::servedElsewhere;
            return claim;
        }

        if (g_get_monotonic_time() >= end)
        {
            close (lockFd);
            return claim;
        }

        g_usleep (20000);
    }

    // Listening only after the lock is held, so no two helpers bind the same socket name.
    claim.listenFd = listenInFolder (claim.folderFd, socketName);

    if (claim.listenFd < 0)
    {
        close (lockFd);
        return claim;
    }

    // lockFd stays open here on purpose: closing it would release the lock that marks the folder
    // as served.
    claim.outcome = FolderClaim::Outcome::claimed;
    return claim;
}

} // namespace vexlo::helper
