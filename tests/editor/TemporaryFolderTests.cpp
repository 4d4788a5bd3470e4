// The plug-in's temporary folder: in the user's own cache folder, owner-only, and never a
// folder or link that someone else put in its place.

#include "editor/handlers/ExportHandlers.h"
#include "editor/support/TemporaryHome.h"
#include "editor/support/TestProcess.h"
#include "platform/PrivateFolder.h"
#include "platform/TemporaryFolder.h"
#include "processor/AudioCache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace vexlo;

// This owner id is given to folders with chown, which only root may do for another user, so the
// cases that use it are skipped without root.
constexpr uid_t anotherUser = 4242;

// Holds one directory entry as lstat reports it: whether it exists, its full st_mode (type bits
// and permissions) and its owner. Equality compares all three, so a test can assert that nothing
// about an entry changed.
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

    // lstat describes a symbolic link itself rather than its target, so a link left in place still
    // reads as a link. Any failure, such as a missing path, gives the default entry, whose exists
    // is false.
    if (lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    return { true, info.st_mode, info.st_uid };
}

// Lists only the direct, non-hidden children. An empty result shows that nothing was created
// inside the folder.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
        names.add (child.getFileName());

    return names;
}

/** Cases that give a folder to another user run only as root; the others say they skip it. */
bool isSkippedWithoutRoot (bool needsRoot, const char* what)
{
    // Returns true only when the case needs root and the effective uid is not 0. The printed line
    // copies the form of gtest's own skip line.
    if (! needsRoot || geteuid() == 0)
        return false;

    std::cout << "[ SKIPPED  ] " << what << ": making a folder of another user needs root" << std::endl;
    return true;
}

// S_IFDIR | 0700 checks both that the entry is a directory and that no permission bit beyond the
// owner's is set.
TEST (TemporaryFolder, IsMadeOwnerOnlyInTheUsersCacheFolderAndKeptFromCallToCall)
{
    test::TemporaryHome home;
    // The home starts without a cache folder, so the call must create the cache folder as well as
    // Vexlo.
    ASSERT_FALSE (home.cacheFolder().exists());

    const auto folder = getTemporaryFolder();

    EXPECT_EQ (folder, home.cacheFolder().getChildFile ("Vexlo"));
    EXPECT_EQ (entryAt (folder), (Entry { true, S_IFDIR | 0700, geteuid() }));
    EXPECT_EQ (entryAt (home.cacheFolder()), (Entry { true, S_IFDIR | 0700, geteuid() })) << "a missing parent is made owner-only too";

    // The cache, the recordings' and the exports' folders and the browser's profile are in it.
    EXPECT_EQ (AudioCache::getFolder(), folder.getChildFile ("audio"));
    EXPECT_EQ (entryAt (AudioCache::getFolder()), (Entry { true, S_IFDIR | 0700, geteuid() }));
    EXPECT_EQ (getDefaultExportFolder(), folder.getChildFile ("exports"));

    // A file written inside survives a second call, and the same path comes back, so an existing
    // good folder is reused rather than made again.
    ASSERT_TRUE (folder.getChildFile ("kept").replaceWithText ("x"));
    EXPECT_EQ (getTemporaryFolder(), folder);
    EXPECT_TRUE (folder.getChildFile ("kept").existsAsFile());
}

TEST (TemporaryFolder, WithoutAnAbsoluteXdgCacheHomeItIsInTheDotCacheFolderOfHome)
{
    // Three XDG_CACHE_HOME values must each fall back to ~/.cache: unset, empty and relative.
    for (const auto* cacheHome : { static_cast<const char*> (nullptr), "", "relative/cache" })
    {
        test::TemporaryHome home;

        // The value is set after TemporaryHome is built, so this case's value is the one
        // getTemporaryFolder reads. setenv's last argument 1 replaces any existing value.
        if (cacheHome == nullptr)
            unsetenv ("XDG_CACHE_HOME");
        else
            setenv ("XDG_CACHE_HOME", cacheHome, 1);

        const auto folder = getTemporaryFolder();

        EXPECT_EQ (folder, home.getFolder().getChildFile (".cache").getChildFile ("Vexlo")) << (cacheHome != nullptr ? cacheHome : "(unset)");
        EXPECT_TRUE (isPrivateFolder (folder));
    }
}

// Each case places something at cache/Vexlo before the first call. getTemporaryFolder must then
// choose a different folder and leave that thing, and anything it points to, unchanged.
TEST (TemporaryFolder, SomethingElseInItsPlaceIsNeitherUsedNorChanged)
{
    struct Case
    {
        const char* what;
        std::function<bool (const juce::File& place, const juce::File& elsewhere)> prepare;
        bool needsRoot = false;
    };

    // mkdir's mode is reduced by the umask, but chmod's is not. Creating the folder at 0700 and
    // then calling chmod therefore gives exactly the mode the case asks for, such as 0777.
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
        { "a folder others may write to", folderWithMode (0777) },
        { "a folder the group may write to", folderWithMode (0770) },
        { "a symbolic link to a private folder",
          [] (const juce::File& place, const juce::File& elsewhere)
          {
              // The link points at a private folder outside the cache folder. The next case points
              // at a path that does not exist yet.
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

        if (isSkippedWithoutRoot (c.needsRoot, c.what))
            continue;

        test::TemporaryHome home;
        const auto place = home.cacheFolder().getChildFile ("Vexlo");
        const auto elsewhere = home.getFolder().getChildFile ("elsewhere");
        // The cache folder is created first so that prepare can put its entry directly inside it.
        ASSERT_TRUE (home.cacheFolder().createDirectory());
        ASSERT_TRUE (c.prepare (place, elsewhere));
        // These snapshots of the entry and of the link target are compared after the call to show
        // that nothing was altered.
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
        // The folder that holds the process's own folder must also be owner-only.
        EXPECT_TRUE (isPrivateFolder (folder.getParentDirectory()));
        EXPECT_EQ (getTemporaryFolder(), folder);
        EXPECT_EQ (AudioCache::getFolder(), folder.getChildFile ("audio"));
        EXPECT_EQ (getDefaultExportFolder(), folder.getChildFile ("exports"));

        // entryAt uses lstat, so a link that was replaced, or a mode or owner that changed, shows
        // up here.
        EXPECT_EQ (entryAt (place), before) << "what was in the way was changed";
        EXPECT_EQ (namesIn (place), juce::StringArray()) << "something was made in the prepared folder";
        EXPECT_EQ (entryAt (elsewhere), elsewhereBefore) << "something was made through the link";
        EXPECT_EQ (namesIn (elsewhere), juce::StringArray()) << "something was made through the link";
    }
}

// A folder the user owns whose group and others lack write permission is kept, together with its
// contents. Only its mode is narrowed to 0700. None of the four modes 0755, 0750, 0711 and 0705
// grants write to the group or to others.
TEST (TemporaryFolder, AFolderOfTheUsersOwnThatOthersMayOnlyReadOrEnterIsMadeOwnerOnlyAndUsed)
{
    for (const mode_t mode : { 0755u, 0750u, 0711u, 0705u })
    {
        // std::to_string prints the mode in decimal, so 0755 appears in the trace as 493 (7·64 +
        // 5·8 + 5).
        SCOPED_TRACE ("mode " + std::to_string (mode));
        test::TemporaryHome home;
        const auto place = home.cacheFolder().getChildFile ("Vexlo");
        ASSERT_TRUE (home.cacheFolder().createDirectory());
        ASSERT_EQ (mkdir (place.getFullPathName().toRawUTF8(), 0700), 0);
        ASSERT_EQ (chmod (place.getFullPathName().toRawUTF8(), mode), 0);
        ASSERT_TRUE (place.getChildFile ("cookies.sqlite").replaceWithText ("signed in"));

        // Sign-in, recordings and the cache keep living where they did.
        EXPECT_EQ (getTemporaryFolder(), place);
        EXPECT_EQ (entryAt (place), (Entry { true, S_IFDIR | 0700, geteuid() }));
        EXPECT_EQ (place.getChildFile ("cookies.sqlite").loadFileAsString(), "signed in");
    }
}

// Each case alters the cache folder, or the path to it, after Vexlo already exists with a file in
// it. `used` tells whether that existing folder must still be chosen.
TEST (TemporaryFolder, APathThatSomeoneElseCouldChangeIsNeverUsed)
{
    struct Case
    {
        const char* what;
        std::function<bool (const test::TemporaryHome& home)> prepare;
        bool used;
        bool needsRoot = false;
    };

    // Sets the cache folder's mode and owner. Passing (gid_t) -1 to chown leaves the group
    // unchanged.
    const auto cacheWith = [] (mode_t mode, uid_t owner)
    {
        return [mode, owner] (const test::TemporaryHome& home)
        {
            const auto path = home.cacheFolder().getFullPathName().toRawUTF8();
            return chmod (path, mode) == 0 && chown (path, owner, (gid_t) -1) == 0;
        };
    };

    // The cache folder is reached through a link: XDG_CACHE_HOME names the link.
    const auto throughLink = [] (const char* linkFolder, const char* targetFolder)
    {
        // Moves the cache folder to targets/cache, puts a link at links/cache-link, and points
        // XDG_CACHE_HOME at the link. A folder whose name starts with "open" gets mode 0777 and
        // the other gets 0755, so each case chooses which of the two others may write to.
        return [=] (const test::TemporaryHome& home)
        {
            const auto links = home.getFolder().getChildFile (linkFolder);
            const auto targets = home.getFolder().getChildFile (targetFolder);
            const auto link = links.getChildFile ("cache-link");
            const auto target = targets.getChildFile ("cache");

            // The preparation fails if either folder cannot be made or if the cache folder cannot
            // be moved under targets.
            if (! (links.createDirectory() && targets.createDirectory()) || ! home.cacheFolder().moveFileTo (target))
                return false;

            for (const auto& [folder, mode] : { std::pair { links, linkFolder }, std::pair { targets, targetFolder } })
                if (chmod (folder.getFullPathName().toRawUTF8(), juce::String (mode).startsWith ("open") ? 0777 : 0755) != 0)
                    return false;

            return symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0
                && setenv ("XDG_CACHE_HOME", link.getFullPathName().toRawUTF8(), 1) == 0;
        };
    };

    // Rejected cases are parents that the group or others may write to, and parents owned by
    // another user, even sticky ones. Accepted cases are a sticky 01777 parent the user owns and a
    // link whose own folder and target folder are both 0755.
    const Case cases[] {
        { "a parent others may write to",                   cacheWith (0777, geteuid()),  false },
        { "a parent the group may write to",                cacheWith (0775, geteuid()),  false },
        { "a parent of another user",                       cacheWith (0755, anotherUser), false, true },
        { "a sticky parent of another user",                cacheWith (01777, anotherUser), false, true },
        { "a sticky parent of the user's own, as /tmp is",  cacheWith (01777, geteuid()), true },
        { "a link in a folder others may write to",         throughLink ("open-links", "targets"), false },
        { "a link to a folder under one others may write to", throughLink ("links", "open-targets"), false },
        { "a link whose folders nobody else may change",    throughLink ("links", "targets"), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (isSkippedWithoutRoot (c.needsRoot, c.what))
            continue;

        test::TemporaryHome home;
        const auto place = home.cacheFolder().getChildFile ("Vexlo");
        ASSERT_TRUE (home.cacheFolder().createDirectory());
        ASSERT_EQ (mkdir (place.getFullPathName().toRawUTF8(), 0700), 0);
        ASSERT_TRUE (place.getChildFile ("kept").replaceWithText ("x"));
        ASSERT_TRUE (c.prepare (home));

        const auto folder = getTemporaryFolder();

        // When the folder is used, its parent must be the XDG_CACHE_HOME path exactly as set,
        // which is the link path in the link case rather than the resolved target. The kept file
        // shows that the existing folder was reused.
        if (c.used)
        {
            EXPECT_EQ (folder.getParentDirectory().getFullPathName(), juce::String (std::getenv ("XDG_CACHE_HOME")));
            EXPECT_TRUE (folder.getChildFile ("kept").existsAsFile());
        }
        else
        {
            // Otherwise the folder must be an owner-only folder under the home's tmp folder.
            EXPECT_TRUE (folder.isAChildOf (home.getFolder().getChildFile ("tmp"))) << folder.getFullPathName();
            EXPECT_TRUE (isPrivateFolder (folder));
        }

        // The Vexlo folder under XDG_CACHE_HOME counts as private exactly when the case says the
        // path is usable.
        EXPECT_EQ (isPrivateFolder (juce::File (std::getenv ("XDG_CACHE_HOME")).getChildFile ("Vexlo")), c.used);
    }
}

TEST (TemporaryFolder, FoldersOfProcessesThatHaveEndedAreRemovedAndAllOthersKept)
{
    test::TemporaryHome home;
    const auto tmp = home.getFolder().getChildFile ("tmp");

    // Runs /bin/true and waits up to 20000 ms for exit code 0, giving a pid whose process has
    // ended.
    test::TestProcess::Setup setup;
    setup.arguments = { "/bin/true" };
    test::TestProcess ended (setup);
    const auto endedPid = juce::String (ended.getPid());
    ASSERT_TRUE (ended.started());
    ASSERT_EQ (ended.waitForExit (20000), 0);

    // Each folder gets Vexlo/audio/track.wav, so removal has to handle nested contents.
    const auto make = [&tmp] (const juce::String& name)
    {
        const auto folder = tmp.getChildFile (name);
        return folder.getChildFile ("Vexlo").getChildFile ("audio").createDirectory()
            && folder.getChildFile ("Vexlo").getChildFile ("audio").getChildFile ("track.wav").replaceWithText ("x");
    };

    const auto leftover = "vexlo-" + endedPid + "-a1b2c3";
    ASSERT_TRUE (make (leftover));
    // The leftover contains a link to the cache folder. Removing the leftover must delete that
    // link without following it, as the check for "outside" confirms.
    ASSERT_EQ (symlink (home.cacheFolder().getFullPathName().toRawUTF8(),
                        tmp.getChildFile (leftover).getChildFile ("Vexlo").getChildFile ("link").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (home.cacheFolder().createDirectory());
    ASSERT_TRUE (home.cacheFolder().getChildFile ("outside").replaceWithText ("not to be removed through a link"));

    // Folders that must survive: one named with this process's own pid, one with pid 1, one with
    // no pid in its name, and one with the ended pid but a different prefix.
    juce::StringArray kept { "vexlo-" + juce::String (getpid()) + "-d4e5f6", "vexlo-1-g7h8i9", "vexlo-x1y2z3", "other-" + endedPid + "-j1k2l3" };

    for (const auto& name : kept)
        ASSERT_TRUE (make (name));

    // An entry that is a file, even with the ended pid in its name, must survive.
    ASSERT_TRUE (tmp.getChildFile ("vexlo-" + endedPid + "-file").replaceWithText ("a file, not a folder"));
    kept.add ("vexlo-" + endedPid + "-file");

    // Only root can give a leftover to another user, and such a leftover must survive.
    if (geteuid() == 0)
    {
        const auto othersLeftover = "vexlo-" + endedPid + "-m4n5o6";
        ASSERT_TRUE (make (othersLeftover));
        ASSERT_EQ (chown (tmp.getChildFile (othersLeftover).getFullPathName().toRawUTF8(), anotherUser, anotherUser), 0);
        kept.add (othersLeftover);
    }

    // Whether the user's cache folder serves or not, the leftovers go.
    getTemporaryFolder();

    // The test polls for up to 20000 ms for the leftover to disappear rather than checking once.
    EXPECT_TRUE (test::waitUntil ([&] { return ! tmp.getChildFile (leftover).exists(); }, 20000));
    EXPECT_TRUE (home.cacheFolder().getChildFile ("outside").existsAsFile());

    for (const auto& name : kept)
        EXPECT_TRUE (tmp.getChildFile (name).exists()) << name;
}

// Blocks the cache folder with a file, so the forked child's folder lands under tmp. The child
// writes recordings/take.wav there and exits 0 only if both steps succeed.
TEST (TemporaryFolderDeathTest, AProcessFolderIsRemovedWhenTheProcessEnds)
{
    // Forked, not run afresh: the process that ends must be one whose folder this test knows.
    GTEST_FLAG_SET (death_test_style, "fast");

    test::TemporaryHome home;
    const auto tmp = home.getFolder().getChildFile ("tmp");
    ASSERT_TRUE (home.cacheFolder().replaceWithText ("not a folder"));

    // The child process runs this block and ends with std::exit. The checks below then run in the
    // parent after the child has ended.
    EXPECT_EXIT ({
                     const auto folder = getTemporaryFolder();
                     const auto made = folder.isAChildOf (tmp) && folder.getChildFile ("recordings").getChildFile ("take.wav").create().wasOk();
                     std::exit (made ? 0 : 1);
                 },
                 ::testing::ExitedWithCode (0), "");

    // After the child has ended, tmp has no entries left, which shows that the child's folder,
    // along with the file written into it, was removed.
    EXPECT_EQ (namesIn (tmp), juce::StringArray());
}

// The cache folder and tmp are both files. getTemporaryFolder still returns a path, but no folder
// can be made there and no file can be opened for writing inside it.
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
