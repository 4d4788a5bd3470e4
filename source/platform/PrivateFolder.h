#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** True when the path names a folder itself (not a symbolic link to one) that belongs to
    this process's user and that nobody else may read, write or enter.
*/
bool isPrivateFolder (const juce::File& folder);

/** Makes the folder owner-only (0700) when nothing is there yet, with any missing parents
    made owner-only too, and then tells whether it is private. Something already in its
    place is never changed, followed or removed: a link, a file, a folder of another user or
    one that others may enter just makes the answer false.
*/
bool makePrivateFolder (const juce::File& folder);

} // namespace vexlo
