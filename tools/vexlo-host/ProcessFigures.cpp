/*
 * Reads this process's memory, thread and descriptor figures from Linux's /proc files. Where a
 * file is absent, its figures keep their default of 0.
 */
#include "ProcessFigures.h"

#include <fstream>

namespace vexlo::host
{

ProcessFigures ProcessFigures::now()
{
    ProcessFigures figures;

    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
    {
        const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();

        // The values read like "12345 kB". Parsing stops at the first non-digit, so the figures
        // are in kilobytes.
        if (line.startsWith ("VmRSS:"))       figures.residentKB = value.getLargeIntValue();
        else if (line.startsWith ("VmHWM:"))  figures.peakResidentKB = value.getLargeIntValue();
        else if (line.startsWith ("Threads:")) figures.threads = value.getIntValue();
    }

    // Each entry in /proc/self/fd stands for one open descriptor.
    figures.descriptors = juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles);
    return figures;
}

void ProcessFigures::resetPeak()
{
    // Written in place: a file of /proc cannot be replaced the way ordinary files are.
    std::ofstream ("/proc/self/clear_refs") << "5";
}

} // namespace vexlo::host
