#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** The plug-in's folder "Vexlo" in the user's own temporary folder; the track cache ("audio"),
    the recordings ("recordings"), the default exports ("exports") and the browser's user data
    live in it.

    The system's temporary folder on Linux is shared by every user, so the user's temporary
    folder here is the user's cache folder: $XDG_CACHE_HOME when it is an absolute path, else
    ~/.cache. It is on disk and outlives a log-out, so the browser's sign-in and the track
    cache last as they do on a system with a temporary folder per user.

    The "Vexlo" folder is made owner-only when it is missing and used only while it is a
    folder of this user that nobody else may enter. When something else is in its place (a
    symbolic link, a file, a folder of another user or one open to others) it is left as it
    is and the process uses an owner-only folder of its own below the system's temporary
    folder instead, for as long as it runs. Every call checks again. A folder of this user
    that others may only read or enter is made owner-only and used; a path that someone else
    could change on the way to it is never used (see isPrivateFolder).

    The process's own folder is named after the process and removed as the process ends;
    those left behind by processes that have ended (a crash, a kill) are removed in the
    background the first time a process looks for its folder.
*/
juce::File getTemporaryFolder();

} // namespace vexlo
