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

void removeEmptyBounceFolder (const juce::File& requested, const juce::File& bounceFolder)
{
    if (bounceFolder != requested && bounceFolder.isDirectory()
        && bounceFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") == 0)
        bounceFolder.deleteFile();
}

} // namespace vexlo
