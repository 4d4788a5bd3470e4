#include "platform/TemporaryFolder.h"

#include "platform/PrivateFolder.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <ftw.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace vexlo
{

namespace
{
    constexpr const char* folderName = "Vexlo";

    /** A process's own stand-in folder is named after it: "vexlo-<pid>-" and six characters. */
    constexpr const char* processFolderPrefix = "vexlo-";

    juce::File getUserCacheFolder()
    {
        // Only an absolute path counts; a relative one is ignored, as the XDG rules say.
        if (const auto* cacheHome = std::getenv ("XDG_CACHE_HOME"); cacheHome != nullptr && cacheHome[0] == '/')
            return juce::File (cacheHome);

        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    }

    int removeEntry (const char* path, const struct stat*, int, struct FTW*)
    {
        remove (path);
        return 0;
    }

    /** Removes the tree without following a link anywhere in it. */
    void removeTree (const std::string& path)
    {
        nftw (path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    /** The process folders made here, removed as the process (or this module) ends; a copy
        of the process made by fork leaves those of the process that made them alone.
    */
    struct MadeFolders
    {
        ~MadeFolders()
        {
            const std::lock_guard<std::mutex> guard (lock);

            for (const auto& [maker, path] : made)
                if (maker == getpid())
                    removeTree (path);
        }

        void add (const std::string& path)
        {
            const std::lock_guard<std::mutex> guard (lock);
            made.emplace_back (getpid(), path);
        }

        std::mutex lock;
        std::vector<std::pair<pid_t, std::string>> made;
    };

    MadeFolders& madeFolders()
    {
        static MadeFolders folders;
        return folders;
    }

    /** The process whose folder this is, if the name is one of a process folder. */
    pid_t processOfFolder (const std::string& name)
    {
        const std::string prefix (processFolderPrefix);

        if (name.compare (0, prefix.size(), prefix) != 0)
            return 0;

        char* end = nullptr;
        const auto pid = std::strtol (name.c_str() + prefix.size(), &end, 10);
        return end != name.c_str() + prefix.size() && *end == '-' && pid > 0 ? static_cast<pid_t> (pid) : 0;
    }

    /** Removes this user's process folders whose process has ended, in each folder once per
        process. Looking costs a directory listing; the removing, which may take a while for
        a browser profile, happens on a thread of its own, so no caller waits for the disk.
        It is waited for only as the process (or this module) ends.
    */
    class LeftoverRemover
    {
    public:
        ~LeftoverRemover()
        {
            const std::lock_guard<std::mutex> guard (lock);

            // A copy of the process made by fork alone has none of the threads.
            for (auto& worker : workers)
            {
                if (getpid() == maker)
                    worker.join();
                else
                    worker.detach();
            }
        }

        void removeOnce (const juce::File& systemTemporaryFolder)
        {
            const std::lock_guard<std::mutex> guard (lock);

            if (! searched.insert (systemTemporaryFolder.getFullPathName()).second)
                return;

            const auto leftovers = findLeftovers (systemTemporaryFolder.getFullPathName().toStdString());

            if (! leftovers.empty())
                workers.emplace_back ([leftovers] { for (const auto& path : leftovers) removeTree (path); });
        }

    private:
        static std::vector<std::string> findLeftovers (const std::string& folder)
        {
            std::vector<std::string> found;
            auto* directory = opendir (folder.c_str());

            if (directory == nullptr)
                return found;

            while (const auto* entry = readdir (directory))
            {
                const auto pid = processOfFolder (entry->d_name);

                // A process that still runs (or one that is not ours to signal) keeps its folder.
                if (pid == 0 || pid == getpid() || kill (pid, 0) == 0 || errno != ESRCH)
                    continue;

                const auto path = folder + "/" + entry->d_name;
                struct stat info {};

                if (lstat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == geteuid())
                    found.push_back (path);
            }

            closedir (directory);
            return found;
        }

        std::mutex lock;
        std::set<juce::String> searched;
        std::vector<std::thread> workers;
        const pid_t maker = getpid();
    };

    void removeLeftoversOnce (const juce::File& systemTemporaryFolder)
    {
        static LeftoverRemover remover;
        remover.removeOnce (systemTemporaryFolder);
    }

    /** A folder made for this process alone: mkdtemp creates it owner-only under a name
        nobody can take in advance. Kept for the rest of the process, so every plug-in
        instance in it shares one profile and cache, and removed when the process ends.
    */
    juce::File getProcessFolder()
    {
        static std::mutex lock;
        static juce::File folder;

        const std::lock_guard<std::mutex> guard (lock);

        const auto systemTemporaryFolder = juce::File::getSpecialLocation (juce::File::tempDirectory);
        const auto madeBefore = folder.getParentDirectory();

        if (madeBefore.getParentDirectory() == systemTemporaryFolder && isPrivateFolder (madeBefore) && makePrivateFolder (folder))
            return folder;

        removeLeftoversOnce (systemTemporaryFolder);

        auto pattern = systemTemporaryFolder.getChildFile (processFolderPrefix + juce::String (getpid()) + "-XXXXXX")
                                            .getFullPathName().toStdString();

        if (mkdtemp (pattern.data()) != nullptr)
        {
            madeFolders().add (pattern);
            folder = juce::File (pattern).getChildFile (folderName);

            if (makePrivateFolder (folder))
                return folder;
        }

        // Nothing can ever be made below a device file: every use of this folder fails
        // instead of landing somewhere that is not private.
        return juce::File ("/dev/null").getChildFile (folderName);
    }
}

juce::File getTemporaryFolder()
{
    const auto preferred = getUserCacheFolder().getChildFile (folderName);

    if (makePrivateFolder (preferred))
    {
        removeLeftoversOnce (juce::File::getSpecialLocation (juce::File::tempDirectory));
        return preferred;
    }

    return getProcessFolder();
}

} // namespace vexlo
