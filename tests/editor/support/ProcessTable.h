#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>
#include <vector>

namespace vexlo::test
{

/** The children of the process whose name (as /proc shows it, at most 15 characters) begins
    with the text.
*/
std::vector<pid_t> findProcesses (pid_t parent, const juce::String& namePrefix);

/** Processes other than this one whose environment carries the tag: the browser helpers and
    the WebKit processes they start, wherever they have been reparented to.
*/
int countTaggedProcesses (const juce::String& tag);

/** Children of this process that have ended and not been reaped, whose name (see above)
    begins with the text.

    JUCE itself leaves one behind when gsettings takes longer than the 200 ms it waits while
    reading the display's scale factor or theme (as on a loaded machine): tests that look at
    the browser helper's children name it.
*/
int countZombieChildren (const juce::String& namePrefix = {});

/** Entries in a folder of /proc, such as "/proc/self/fd" or "/proc/self/task". */
int countEntries (const char* folder);

} // namespace vexlo::test
