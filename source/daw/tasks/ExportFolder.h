#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** The folder that receives bounces when the page names none: "exports" in the plug-in's
    folder of the user's temporary folder. Not created here; the export does that.
*/
juce::File getDefaultExportFolder();

/** The folder a bounce into the given folder is written to. Every plug-in instance shares the
    default folder, so a bounce into it gets a newly made sub-folder of its own there, and no
    other export can take its file; a folder the page named is used as it is. The folder is
    created (parents too); a failure shows up later as a file that was not found.
*/
juce::File makeBounceFolder (const juce::File& requested);

/** Removes a sub-folder that makeBounceFolder made for a bounce, when it holds nothing. */
void removeEmptyBounceFolder (const juce::File& requested, const juce::File& bounceFolder);

/** Deletes the folder when nothing is left in it. */
void removeFolderIfEmpty (const juce::File& folder);

} // namespace vexlo
