#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** The files that exports have handed to the page, in this process.

    The page names the file it uploads or deletes by path. Only paths that an export answered
    are accepted back, so a page can't use the upload to read, or the clean-up to delete, any
    other file of the user's.
*/
class ExportedFiles
{
public:
    static ExportedFiles& getInstance();

    void add (const juce::String& path);
    void remove (const juce::String& path);
    bool contains (const juce::String& path) const;

private:
    ExportedFiles() = default;

    juce::CriticalSection lock;
    juce::StringArray paths;
};

} // namespace vexlo
