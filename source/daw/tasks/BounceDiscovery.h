#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** The full paths of the files directly in a folder, hidden ones included. */
juce::StringArray listFolderFiles (const juce::File& folder);

/** The file a bounce wrote into the folder, or a file that does not exist when none is found.
    Three passes over the listing, each taking its first match: a new file with the extension
    and the name prefix; a new file with the extension; then any file with the extension and
    the name prefix modified within the last minute, since Pro Tools may overwrite an old one.
    "New" means absent from the snapshot taken before the bounce; extension and name compare
    ignoring case, and an empty name matches every file.
*/
juce::File findBouncedFile (const juce::File& folder, const juce::StringArray& snapshot,
                            const juce::String& extension, const juce::String& fileName);

} // namespace vexlo
