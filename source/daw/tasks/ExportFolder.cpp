#include "daw/tasks/ExportFolder.h"

#include "platform/TemporaryFolder.h"

namespace vexlo
{

juce::File getDefaultExportFolder()
{
    return getTemporaryFolder().getChildFile ("exports");
}

juce::File makeBounceFolder (const juce::File& requested)
{
    if (requested != getDefaultExportFolder())
    {
        requested.createDirectory();
        return requested;
    }

    // A random name, so that two instances (even in two processes) never pick the same one.
    const auto own = requested.getChildFile ("export-" + juce::Uuid().toString());
    own.createDirectory();
    return own;
}

void removeFolderIfEmpty (const juce::File& folder)
{
    if (folder.isDirectory() && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") == 0)
        folder.deleteFile();
}

void removeEmptyBounceFolder (const juce::File& requested, const juce::File& bounceFolder)
{
    if (bounceFolder != requested)
        removeFolderIfEmpty (bounceFolder);
}

} // namespace vexlo
