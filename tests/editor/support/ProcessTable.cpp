/*
 * Scans /proc to find and count processes, for tests that check what the browser helpers leave
 * behind. listProcessIds reads the numeric entries of /proc. listProcesses parses each one's stat
 * line into pid, parent, name and state, and the public queries filter that snapshot by parent,
 * name prefix, zombie state or a tag in the environment. A process that vanishes during a scan
 * simply drops out.
 */
#include "editor/support/ProcessTable.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace vexlo::test
{

namespace
{
    /** /proc reports no size for its files, so they are read to their end; a process that has
        gone meanwhile gives what was read.
    */
    std::string readWhole (const juce::File& file)
    {
        std::string text;
        // O_CLOEXEC keeps the descriptor from leaking into any child started while it is open.
        const auto fd = open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

        if (fd < 0)
            return text;

        char buffer[4096];

        for (ssize_t count; (count = read (fd, buffer, sizeof (buffer))) > 0;)
            text.append (buffer, (size_t) count);

        close (fd);
        return text;
    }

    struct ProcessStatus
    {
        pid_t pid = 0, parent = 0;
        juce::String name, state;
    };

    /** The ids of every process of the machine. */
    std::vector<pid_t> listProcessIds()
    {
        std::vector<pid_t> ids;

        if (auto* folder = opendir ("/proc"))
        {
            // Non-numeric entries such as self give 0 from atoi and are skipped.
            while (const auto* entry = readdir (folder))
                if (const auto pid = std::atoi (entry->d_name); pid > 0)
                    ids.push_back ((pid_t) pid);

            closedir (folder);
        }

        return ids;
    }

    /** Every process of the machine, from its stat line: pid (name) state ppid ... */
    std::vector<ProcessStatus> listProcesses()
    {
        std::vector<ProcessStatus> found;

        for (const auto pid : listProcessIds())
        {
            const auto stat = readWhole (juce::File ("/proc/" + juce::String (pid) + "/stat"));
            // The name lies between the first '(' and the last ')', so a name that holds spaces or
            // ')' still parses: "812 (Web Content) S 800 ..." gives the name Web Content, state S
            // and parent 800.
            const auto open = stat.find ('('), close = stat.rfind (')');
            char state = 0;
            int parent = 0;

            if (open != std::string::npos && close != std::string::npos && close > open
                && std::sscanf (stat.c_str() + close + 1, " %c %d", &state, &parent) == 2)
                found.push_back ({ pid, (pid_t) parent, juce::String (stat.substr (open + 1, close - open - 1)), juce::String::charToString (state) });
        }

        return found;
    }
}

std::vector<pid_t> findProcesses (pid_t parent, const juce::String& namePrefix)
{
    std::vector<pid_t> found;

    for (const auto& process : listProcesses())
        if (process.parent == parent && process.name.startsWith (namePrefix) && process.state != "Z")
            found.push_back (process.pid);

    return found;
}

int countTaggedProcesses (const juce::String& tag)
{
    int count = 0;

    for (const auto pid : listProcessIds())
    {
        // NUL-separated NAME=value entries.
        if (pid != getpid() && readWhole (juce::File ("/proc/" + juce::String (pid) + "/environ")).find (tag.toStdString()) != std::string::npos)
            ++count;
    }

    return count;
}

int countZombieChildren (const juce::String& namePrefix)
{
    int count = 0;

    for (const auto& process : listProcesses())
        if (process.parent == getpid() && process.state == "Z" && process.name.startsWith (namePrefix))
            ++count;

    return count;
}

int countEntries (const char* folder)
{
    return juce::File (folder).getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*");
}

} // namespace vexlo::test
