#include "platform/PrivateFolder.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlo
{

namespace
{
    constexpr mode_t ownerOnly = S_IRWXU;

    bool isOwnedByUsOrRoot (const struct stat& info)
    {
        return info.st_uid == geteuid() || info.st_uid == 0;
    }

    /** A folder in which nobody else can replace an entry: it belongs to this user or to root,
        and only its owner may write to it, unless the sticky bit keeps others from renaming or
        removing what is not theirs, as in /tmp.
    */
    bool isSafeFolder (const struct stat& info)
    {
        return S_ISDIR (info.st_mode)
            && isOwnedByUsOrRoot (info)
            && ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0);
    }

    /** Walks the absolute path from the root: every folder on the way is safe, and every
        link on the way is this user's or root's, so nobody else can change where it leads.
    */
    bool componentsAreSafe (const std::string& path)
    {
        struct stat info {};

        if (path.empty() || path[0] != '/' || lstat ("/", &info) != 0 || ! isSafeFolder (info))
            return false;

        std::string prefix;

        for (size_t start = 1; start <= path.size();)
        {
            auto end = path.find ('/', start);

            if (end == std::string::npos)
                end = path.size();

            const auto component = path.substr (start, end - start);
            start = end + 1;

            if (component.empty() || component == ".")
                continue;

            if (component == "..")
                return false;

            prefix += "/" + component;

            if (lstat (prefix.c_str(), &info) != 0)
                return false;

            if (S_ISLNK (info.st_mode) ? ! isOwnedByUsOrRoot (info) : ! isSafeFolder (info))
                return false;
        }

        return true;
    }

    /** Nobody but this user and root can change what the path names: neither the folders
        on the way as written nor those the links on it lead to.
    */
    bool isSafeFolderPath (const juce::File& folder)
    {
        const auto path = folder.getFullPathName().toStdString();

        if (! componentsAreSafe (path))
            return false;

        char* resolved = realpath (path.c_str(), nullptr);

        if (resolved == nullptr)
            return false;

        const auto safe = componentsAreSafe (resolved);
        std::free (resolved);
        return safe;
    }

    /** The nearest folder on the path that exists. */
    juce::File nearestExisting (juce::File folder)
    {
        struct stat info {};

        while (folder.getFullPathName().isNotEmpty() && stat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        {
            const auto parent = folder.getParentDirectory();

            if (parent == folder)
                break;

            folder = parent;
        }

        return folder;
    }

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

    /** A folder of this user that others may only read or enter becomes owner-only: what is
        in it cannot have been changed by anyone else. One they may write to is left alone.
        Changed through a descriptor of the folder itself, never through a link.
    */
    void tightenOwnFolder (const juce::File& folder)
    {
        const auto fd = open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

        if (fd < 0)
            return;

        struct stat info {};

        if (fstat (fd, &info) == 0
            && S_ISDIR (info.st_mode)
            && info.st_uid == geteuid()
            && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0
            && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
            fchmod (fd, (info.st_mode & static_cast<mode_t> (07777 & ~(S_IRWXG | S_IRWXO))) | ownerOnly);

        close (fd);
    }
}

bool isPrivateFolder (const juce::File& folder)
{
    struct stat info {};

    if (folder.getFullPathName().isEmpty() || lstat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return false;

    return S_ISDIR (info.st_mode)
        && info.st_uid == geteuid()
        && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0
        && isSafeFolderPath (folder.getParentDirectory());
}

bool makePrivateFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    struct stat info {};

    if (path.isEmpty())
        return false;

    // Nothing is made or changed below a folder that someone else could swap for a link.
    if (! isSafeFolderPath (nearestExisting (folder.getParentDirectory())))
        return false;

    if (lstat (path.toRawUTF8(), &info) != 0 && errno == ENOENT)
    {
        // The umask can only take rights away, never give them to others. A folder that
        // someone else makes at the same moment fails the check below.
        if (makeFolderWithParents (folder.getParentDirectory()))
            mkdir (path.toRawUTF8(), ownerOnly);
    }
    else
    {
        tightenOwnFolder (folder);
    }

    return isPrivateFolder (folder);
}

} // namespace vexlo
