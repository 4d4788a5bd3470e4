#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** True when the path names a folder itself (not a symbolic link to one) that belongs to
    this process's user and that nobody else may read, write or enter, and when nobody else
    can change what the path leads to: every folder above it belongs to this user or to root
    and only they may write to it (a sticky folder such as /tmp excepted, where nobody may
    replace another's entry), and every link on the way, and every folder it leads to, is
    theirs alike.
*/
bool isPrivateFolder (const juce::File& folder);

/** Makes the folder owner-only (0700) when nothing is there yet, with any missing parents
    made owner-only too, and then tells whether it is private. A folder of this user that
    others may only read or enter is made owner-only. Anything else already in its place is
    never changed, followed or removed: a link, a file, a folder of another user or one that
    others may write to just makes the answer false, as does a path that someone else could
    change (see isPrivateFolder), below which nothing is made.
*/
bool makePrivateFolder (const juce::File& folder);

} // namespace vexlo
