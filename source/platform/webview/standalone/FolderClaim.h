#pragma once

#include <string>

namespace vexlo::helper
{

/** What claimFolder found. */
struct FolderClaim
{
    enum class Outcome
    {
        claimed,         // this process holds the folder and listens on listenFd
        servedElsewhere, // another helper already serves the folder: its socket answers
        failed           // the folder is not private, or cannot be locked or listened on in time
    };

    Outcome outcome = Outcome::failed;
    int listenFd = -1;  // non-blocking, close-on-exec
    int folderFd = -1;  // the folder, kept open: the socket is named through it
};

/** Makes this process the helper of the data folder for the display: it takes the folder's
    lock, which a helper holds for as long as it lives (one that is ending still writes the
    profile, and is waited for, up to timeoutMs), and then listens on the folder's socket. The
    folder must be a folder of this user's alone. While waiting, a helper found answering on
    the socket means the folder is served already.
*/
FolderClaim claimFolder (const std::string& folder, const char* display, int timeoutMs);

} // namespace vexlo::helper
