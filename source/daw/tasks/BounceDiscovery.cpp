/*
 * Finds the audio file a bounce wrote by comparing a fresh listing of the folder with one taken
 * before the bounce. listFolderFiles gives that snapshot as full paths. findBouncedFile lists the
 * folder again and runs ordered predicates through firstMatch, loosening the test on each pass.
 * The snapshot must be taken before the bounce starts, or its file counts as old and only the
 * last-minute pass can still find it.
 */
#include "daw/tasks/BounceDiscovery.h"

#include "platform/AsciiText.h"

#include <functional>

namespace vexlo
{

namespace
{
    juce::Array<juce::File> listFiles (const juce::File& folder)
    {
        // Only files, without sub-folders or recursion. The listing's order decides which of
        // several matching files comes first.
        return folder.findChildFiles (juce::File::findFiles, false, "*");
    }

    juce::File firstMatch (const juce::Array<juce::File>& files, const std::function<bool (const juce::File&)>& matches)
    {
        for (const auto& file : files)
            if (matches (file))
                return file;

        return {};
    }
}

juce::StringArray listFolderFiles (const juce::File& folder)
{
    juce::StringArray paths;

    for (const auto& file : listFiles (folder))
        paths.add (file.getFullPathName());

    return paths;
}

juce::File findBouncedFile (const juce::File& folder, const juce::StringArray& snapshot,
                            const juce::String& extension, const juce::String& fileName)
{
    const auto files = listFiles (folder);

    // Compared by full path, so a file is new only when its exact path is absent from the
    // snapshot.
    const auto isNew = [&] (const juce::File& file) { return ! snapshot.contains (file.getFullPathName()); };

    // ".AIF" and ".aiff" both count as "aif", under every locale: extensions are ASCII words.
    const auto hasExtension = [&] (const juce::File& file)
    {
        return ascii::containsIgnoreCase (file.getFileExtension().toRawUTF8(), extension.toRawUTF8());
    };

    const auto hasName = [&] (const juce::File& file)
    {
        return ascii::startsWithIgnoreCase (file.getFileNameWithoutExtension().toRawUTF8(), fileName.toRawUTF8());
    };

    auto found = firstMatch (files, [&] (const juce::File& file) { return isNew (file) && hasExtension (file) && hasName (file); });

    // firstMatch's default File stands for no match, so each later pass runs only when the earlier
    // ones found nothing.
    if (found == juce::File())
        found = firstMatch (files, [&] (const juce::File& file) { return isNew (file) && hasExtension (file); });

    if (found == juce::File())
    {
        const auto now = juce::Time::currentTimeMillis();

        found = firstMatch (files, [&] (const juce::File& file)
        {
            // The snapshot is ignored here, so a file whose path existed before still counts if it
            // was modified within 60000 ms, e.g. at now minus 30000.
            return hasExtension (file) && hasName (file)
                && now - file.getLastModificationTime().toMilliseconds() < 60000;
        });
    }

    // Checked again, since a matched file may vanish between the listing and here.
    return found.existsAsFile() ? found : juce::File();
}

} // namespace vexlo
