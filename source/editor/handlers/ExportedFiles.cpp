/*
 * Keeps a process-wide set of path strings behind one lock, so calls from any thread see the same
 * set.
 */
#include "editor/handlers/ExportedFiles.h"

namespace vexlo
{

ExportedFiles& ExportedFiles::getInstance()
{
    // A function-local static is built on first use, and the language guarantees that this happens
    // only once, even with concurrent callers.
    static ExportedFiles instance;
    return instance;
}

void ExportedFiles::add (const juce::String& path)
{
    const juce::ScopedLock sl (lock);
    // Adding a path that is already present changes nothing, so the list holds each path at most
    // once.
    paths.addIfNotAlreadyThere (path);
}

void ExportedFiles::remove (const juce::String& path)
{
    const juce::ScopedLock sl (lock);
    paths.removeString (path);
}

bool ExportedFiles::contains (const juce::String& path) const
{
    const juce::ScopedLock sl (lock);
    // An empty path always answers false, even if an empty string was added.
    return path.isNotEmpty() && paths.contains (path);
}

} // namespace vexlo
