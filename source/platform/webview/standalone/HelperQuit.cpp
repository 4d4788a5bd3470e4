/*
 * quitHelper ends the outermost GTK loop once, or, inside a nested loop, signals the process group
 * and exits; endProcessGroup signals only a group this process leads.
 */
#include "HelperQuit.h"

#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace vexlo::helper
{

void quitHelper()
{
    static bool quitting = false;

    if (quitting || gtk_main_level() == 0)
        return;

    quitting = true;

    if (gtk_main_level() > 1)
    {
        std::fprintf (stderr, "vexlo-webview-helper: quit inside a nested loop; exiting\n");
        std::fflush (stderr);
        endProcessGroup();
        _exit (0);
    }

    gtk_main_quit();
}

void endProcessGroup()
{
    if (getpgrp() != getpid())
        return;

    // Ignored first, so that kill (0) ends the group's other members but not this process.
    std::signal (SIGTERM, SIG_IGN);
    kill (0, SIGTERM);
}

} // namespace vexlo::helper
