/*  The browser helper: a GTK process that shows editors' web pages in WebKit views. The
    plug-in links no GTK; it embeds a view's window with XEmbed.

    Usage: vexlo-webview-helper [--user-data-folder <folder> [--serve]]

    Without --serve it shows one view for the plug-in on its standard input and output, and
    ends with it. With --serve it becomes the helper of the data folder on this display: every
    editor, of every plug-in process of the user, connects to the socket in the folder and
    gets a view of its own, all on one profile; it ends once the last has gone. Its standard
    output is closed as soon as it listens, or as soon as it finds another helper serving the
    folder: the plug-in that started it connects then.
*/

#include "BrowserServer.h"
#include "FolderClaim.h"
#include "HelperQuit.h"

#include "platform/webview/SharedHelper.h"

#include <gtk/gtk.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    std::string argumentAfter (int argc, char** argv, const char* name)
    {
        for (int i = 1; i + 1 < argc; ++i)
            if (std::strcmp (argv[i], name) == 0)
                return argv[i + 1];

        return {};
    }

    bool hasArgument (int argc, char** argv, const char* name)
    {
        for (int i = 1; i < argc; ++i)
            if (std::strcmp (argv[i], name) == 0)
                return true;

        return false;
    }

    /** How long a new helper waits for one that is ending to let go of the folder. */
    constexpr int claimTimeoutMs = 10000;

    /** Once the views are gone, WebKit's processes end on their own within a moment, and its
        storage process writes what the pages stored last as it ends. They are given that
        moment, well inside the time this process has to end, and no more; a helper that serves
        the folder holds it until then, so the next one never starts on a half-written profile.
    */
    void letWebKitProcessesEnd (int timeoutMs)
    {
        const auto end = g_get_monotonic_time() + static_cast<gint64> (timeoutMs) * 1000;

        while (g_get_monotonic_time() < end)
        {
            // GLib reaps its own children; only look, so it finds their status when it does.
            while (g_main_context_iteration (nullptr, FALSE)) {}

            siginfo_t info {};

            if (waitid (P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD)
                return;

            g_usleep (5000);
        }
    }
}

int main (int argc, char** argv)
{
    std::signal (SIGPIPE, SIG_IGN);

    // The frames go out on a private copy of the standard output; whatever a library prints
    // lands on the error stream instead, where it cannot corrupt the protocol.
    const auto outputFd = fcntl (STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    dup2 (STDERR_FILENO, STDOUT_FILENO);

    const auto userDataFolder = argumentAfter (argc, argv, "--user-data-folder");
    const auto serving = ! userDataFolder.empty() && hasArgument (argc, argv, vexlo::sharedhelper::serveArgument);

    // The profile holds the user's cookies and storage: whatever this process and the WebKit
    // processes it starts write there is for the user alone.
    umask (S_IRWXG | S_IRWXO);

    // WebKit in a GtkPlug needs X11; a Wayland backend cannot be embedded in the host's window.
    gdk_set_allowed_backends ("x11");

    if (outputFd < 0)
        return 1;

    vexlo::helper::FolderClaim claim;

    if (serving)
    {
        claim = vexlo::helper::claimFolder (userDataFolder, std::getenv ("DISPLAY"), claimTimeoutMs);

        if (claim.outcome != vexlo::helper::FolderClaim::Outcome::claimed)
            return claim.outcome == vexlo::helper::FolderClaim::Outcome::servedElsewhere ? 0 : 1;
    }

    if (! gtk_init_check (nullptr, nullptr))
        return 1;

    auto server = std::make_unique<vexlo::helper::BrowserServer> (userDataFolder);

    if (serving)
    {
        server->serve (claim.listenFd, claim.folderFd, vexlo::sharedhelper::socketName (std::getenv ("DISPLAY")));
        close (outputFd);
    }
    else
    {
        server->addView (STDIN_FILENO, outputFd);
    }

    gtk_main();

    server.reset();
    letWebKitProcessesEnd (1000);
    vexlo::helper::endProcessGroup();
    return 0;
}
