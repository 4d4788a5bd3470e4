/*  The browser helper: a GTK process that shows the editor's web page in a WebKit view and
    talks to the plug-in over its standard input and output. The plug-in links no GTK; it
    embeds this process's window with XEmbed.

    Usage: vexlo-webview-helper [--user-data-folder <folder>]
*/

#include "BrowserView.h"
#include "HelperChannel.h"
#include "HelperQuit.h"

#include <gtk/gtk.h>

#include <cerrno>
#include <csignal>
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

    /** Once the view is gone, WebKit's processes end on their own within a moment, and its
        storage process writes what the page stored last as it ends. They are given that
        moment, well inside the time the plug-in waits for this process, and no more.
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

    // The profile holds the user's cookies and storage: whatever this process and the WebKit
    // processes it starts write there is for the user alone.
    umask (S_IRWXG | S_IRWXO);

    // WebKit in a GtkPlug needs X11; a Wayland backend cannot be embedded in the host's window.
    gdk_set_allowed_backends ("x11");

    if (outputFd < 0 || ! gtk_init_check (nullptr, nullptr))
        return 1;

    std::unique_ptr<vexlo::helper::BrowserView> view;

    vexlo::helper::HelperChannel channel (STDIN_FILENO, outputFd,
                                          [&view] (vexlo::helperframes::Frame frame)
                                          {
                                              if (view != nullptr)
                                                  view->handleFrame (frame);
                                          },
                                          [] { vexlo::helper::quitHelper(); });

    view = std::make_unique<vexlo::helper::BrowserView> (channel, userDataFolder);
    channel.send (vexlo::helperframes::FrameType::ready, std::to_string (view->getPlugWindowId()));

    gtk_main();

    view.reset();
    letWebKitProcessesEnd (1000);
    vexlo::helper::endProcessGroup();
    return 0;
}
