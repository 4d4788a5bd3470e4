#include "platform/TemporaryFolder.h"

#include "platform/PrivateFolder.h"

#include <cstdlib>
#include <mutex>

namespace vexlo
{

namespace
{
    constexpr const char* folderName = "Vexlo";

    juce::File getUserCacheFolder()
    {
        // Only an absolute path counts; a relative one is ignored, as the XDG rules say.
        if (const auto* cacheHome = std::getenv ("XDG_CACHE_HOME"); cacheHome != nullptr && cacheHome[0] == '/')
            return juce::File (cacheHome);

        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    }

    /** A folder made for this process alone: mkdtemp creates it owner-only under a name
        nobody can take in advance. Kept for the rest of the process, so every plug-in
        instance in it shares one profile and cache.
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

        auto pattern = systemTemporaryFolder.getChildFile ("vexlo-XXXXXX").getFullPathName().toStdString();

        if (mkdtemp (pattern.data()) != nullptr)
        {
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
        return preferred;

    return getProcessFolder();
}

} // namespace vexlo
