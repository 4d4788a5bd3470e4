#pragma once

#include <juce_core/juce_core.h>

namespace vexlo::host
{

/** This process's resident memory, threads and descriptors, as Linux reports them. */
struct ProcessFigures
{
    juce::int64 residentKB = 0;
    juce::int64 peakResidentKB = 0;
    int threads = 0;
    int descriptors = 0;

    static ProcessFigures now();

    /** Starts the peak over from the current resident size. */
    static void resetPeak();
};

} // namespace vexlo::host
