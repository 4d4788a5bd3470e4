// The plug-in's temporary folder: in the user's own cache folder, owner-only, and never a
// folder or link that someone else put in its place.

#include "editor/handlers/ExportHandlers.h"
#include "editor/support/TemporaryHome.h"
#include "platform/PrivateFolder.h"
#include "platform/TemporaryFolder.h"
#include "processor/AudioCache.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace vexlo;

constexpr uid_t anotherUser = 4242;

struct Entry
{
    bool exists = false;
    mode_t mode = 0;
    uid_t owner = 0;

    bool operator== (const Entry& other) const
    {
        return exists == other.exists && mode == other.mode && owner == other.owner;
    }
};

Entry entryAt (const juce::File& file)
{
    struct stat info {};

    if (lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    return { true, info.st_mode, info.st_uid };
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
        names.add (child.getFileName());

    return names;
}

TEST (TemporaryFolder, IsMadeOwnerOnlyInTheUsersCacheFolderAndKeptFromCallToCall)
{
    test::TemporaryHome home;
    ASSERT_FALSE (home.cacheFolder().exists());

    const auto folder = getTemporaryFolder();

    EXPECT_EQ (folder, home.cacheFolder().getChildFile ("Vexlo"));
    EXPECT_EQ (entryAt (folder), (Entry { true, S_IFDIR | 0700, geteuid() }));
    EXPECT_EQ (entryAt (home.cacheFolder()), (Entry { true, S_IFDIR | 0700, geteuid() })) << "a missing parent is made owner-only too";

    // The cache, the recordings' and the exports' folders and the browser's profile are in it.
    EXPECT_EQ (AudioCache::getFolder(), folder.getChildFile ("audio"));
    EXPECT_EQ (entryAt (AudioCache::getFolder()), (Entry { true, S_IFDIR | 0700, geteuid() }));
    EXPECT_EQ (getDefaultExportFolder(), folder.getChildFile ("exports"));

    ASSERT_TRUE (folder.getChildFile ("kept").replaceWithText ("x"));
    EXPECT_EQ (getTemporaryFolder(), folder);
    EXPECT_TRUE (folder.getChildFile ("kept").existsAsFile());
}

TEST (TemporaryFolder, WithoutAnAbsoluteXdgCacheHomeItIsInTheDotCacheFolderOfHome)
{
    for (const auto* cacheHome : { static_cast<const char*> (nullptr), "", "relative/cache" })
    {
        test::TemporaryHome home;

        if (cacheHome == nullptr)
            unsetenv ("XDG_CACHE_HOME");
        else
            setenv ("XDG_CACHE_HOME", cacheHome, 1);

        const auto folder = getTemporaryFolder();

        EXPECT_EQ (folder, home.getFolder().getChildFile (".cache").getChildFile ("Vexlo")) << (cacheHome != nullptr ? cacheHome : "(unset)");
        EXPECT_TRUE (isPrivateFolder (folder));
    }
}

TEST (TemporaryFolder, SomethingElseInItsPlaceIsNeitherUsedNorChanged)
{
    struct Case
    {
        const char* what;
        std::function<bool (const juce::File& place, const juce::File& elsewhere)> prepare;
        bool needsRoot = false;
    };

    const auto folderWithMode = [] (mode_t mode)
    {
        return [mode] (const juce::File& place, const juce::File&)
        {
            return mkdir (place.getFullPathName().toRawUTF8(), 0700) == 0
                && chmod (place.getFullPathName().toRawUTF8(), mode) == 0;
        };
    };

    const Case cases[] {
        { "a folder of another user",
          [] (const juce::File& place, const juce::File&)
          {
              return mkdir (place.getFullPathName().toRawUTF8(), 0700) == 0
                  && chown (place.getFullPathName().toRawUTF8(), anotherUser, anotherUser) == 0;
          },
          true },
        { "a folder others may enter", folderWithMode (0755) },
        { "a folder the group may enter", folderWithMode (0750) },
        { "a folder others may write to", folderWithMode (0777) },
        { "a symbolic link to a private folder",
          [] (const juce::File& place, const juce::File& elsewhere)
          {
              return mkdir (elsewhere.getFullPathName().toRawUTF8(), 0700) == 0
                  && symlink (elsewhere.getFullPathName().toRawUTF8(), place.getFullPathName().toRawUTF8()) == 0;
          } },
        { "a symbolic link to nothing yet",
          [] (const juce::File& place, const juce::File& elsewhere)
          {
              return symlink (elsewhere.getFullPathName().toRawUTF8(), place.getFullPathName().toRawUTF8()) == 0;
          } },
        { "a file", [] (const juce::File& place, const juce::File&) { return place.replaceWithText ("x"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (c.needsRoot && geteuid() != 0)
        {
            std::cout << "[ SKIPPED  ] " << c.what << ": making a folder of another user needs root" << std::endl;
            continue;
        }

        test::TemporaryHome home;
        const auto place = home.cacheFolder().getChildFile ("Vexlo");
        const auto elsewhere = home.getFolder().getChildFile ("elsewhere");
        ASSERT_TRUE (home.cacheFolder().createDirectory());
        ASSERT_TRUE (c.prepare (place, elsewhere));
        const auto before = entryAt (place);
        const auto elsewhereBefore = entryAt (elsewhere);

        const auto folder = getTemporaryFolder();

        EXPECT_NE (folder, place);
        EXPECT_FALSE (folder.isAChildOf (place));
        EXPECT_FALSE (folder.isAChildOf (elsewhere));
        EXPECT_TRUE (isPrivateFolder (folder));
        EXPECT_EQ (folder.getFileName(), "Vexlo");

        // The stand-in is the process's own, below the system's temporary folder, and the same
        // for every use while the process runs.
        EXPECT_TRUE (folder.isAChildOf (home.getFolder().getChildFile ("tmp"))) << folder.getFullPathName();
        EXPECT_TRUE (isPrivateFolder (folder.getParentDirectory()));
        EXPECT_EQ (getTemporaryFolder(), folder);
        EXPECT_EQ (AudioCache::getFolder(), folder.getChildFile ("audio"));
        EXPECT_EQ (getDefaultExportFolder(), folder.getChildFile ("exports"));

        EXPECT_EQ (entryAt (place), before) << "what was in the way was changed";
        EXPECT_EQ (namesIn (place), juce::StringArray()) << "something was made in the prepared folder";
        EXPECT_EQ (entryAt (elsewhere), elsewhereBefore) << "something was made through the link";
        EXPECT_EQ (namesIn (elsewhere), juce::StringArray()) << "something was made through the link";
    }
}

TEST (TemporaryFolder, WhenNeitherTheCacheNorTheTemporaryFolderCanHoldItNothingCanBeMadeThere)
{
    test::TemporaryHome home;
    ASSERT_TRUE (home.cacheFolder().replaceWithText ("not a folder"));
    ASSERT_TRUE (home.getFolder().getChildFile ("tmp").deleteRecursively());
    ASSERT_TRUE (home.getFolder().getChildFile ("tmp").replaceWithText ("not a folder either"));

    const auto folder = getTemporaryFolder();

    EXPECT_FALSE (makePrivateFolder (folder));
    EXPECT_FALSE (makePrivateFolder (folder.getChildFile ("recordings")));
    EXPECT_FALSE (juce::FileOutputStream (folder.getChildFile ("recordings").getChildFile ("take.wav")).openedOk());
}

} // namespace
