#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace vexlo::test
{

/** Where a started program's standard streams go: a descriptor of the caller's, which the caller
    keeps and closes after the launch (it may be close-on-exec), or -1 to share the test's own.
*/
struct StandardStreams
{
    int input = -1, output = -1, error = -1;
};

/** The program's full path, searched on PATH as a shell would (/usr/bin:/bin when PATH is not
    set); a name with a slash in it is returned as it is, and so is a name found nowhere.
    Called before the fork, since the child may only make async-signal-safe calls.
*/
std::string findProgram (const std::string& name);

/** Forks and execs `program` with `arguments` (the program's name first) and `environment`
    ("NAME=value" entries; the test's own environment when null). The child starts with no
    signal blocked, its standard streams as given, and receives `deathSignal` should the thread
    that started it end first, so a test that crashes leaves nothing running behind it.

    The process id, or -1 when the fork failed; the caller ends and reaps it.
*/
pid_t launchWithParentDeath (const std::string& program,
                             const std::vector<std::string>& arguments,
                             const std::vector<std::string>* environment,
                             StandardStreams streams,
                             int deathSignal);

} // namespace vexlo::test
