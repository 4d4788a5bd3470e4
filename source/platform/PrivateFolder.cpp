#include "platform/PrivateFolder.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlo
{

namespace
{
    constexpr mode_t ownerOnly = S_IRWXU;

    /** mkdir -p, giving each folder it makes owner-only rights. */
    bool makeFolderWithParents (const juce::File& folder)
    {
        const auto path = folder.getFullPathName();
        struct stat info {};

        if (path.isEmpty() || stat (path.toRawUTF8(), &info) == 0)
            return true; // what is there is judged by the caller

        const auto parent = folder.getParentDirectory();

        if (parent != folder && ! makeFolderWithParents (parent))
            return false;

        return mkdir (path.toRawUTF8(), ownerOnly) == 0 || errno == EEXIST;
    }
}

bool isPrivateFolder (const juce::File& folder)
{
    struct stat info {};

    if (folder.getFullPathName().isEmpty() || lstat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return false;

    return S_ISDIR (info.st_mode)
        && info.st_uid == geteuid()
        && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool makePrivateFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    struct stat info {};

    if (path.isEmpty())
        return false;

    if (lstat (path.toRawUTF8(), &info) != 0 && errno == ENOENT)
    {
        // The umask can only take rights away, never give them to others. A folder that
        // someone else makes at the same moment fails the check below.
        if (makeFolderWithParents (folder.getParentDirectory()))
            mkdir (path.toRawUTF8(), ownerOnly);
    }

    return isPrivateFolder (folder);
}

} // namespace vexlo
