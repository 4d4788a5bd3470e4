/*
 * Stress-tests a VST3 module by loading it over and over, each time creating and starting a
 * component and its controller, running audio through it, and tearing everything down. Resident
 * memory, thread count, descriptor count and the running total of altered samples are printed for
 * the first cycle, every hundredth and the last. This makes leaks show up as figures that keep
 * growing.
 */
#include "LoadCycles.h"

#include "ProcessFigures.h"
#include "RawModule.h"

#include <iostream>

namespace vexlo::host
{

bool runLoadCycles (const juce::File& bundle, int cycles, juce::String& error)
{
    juce::int64 altered = 0;
    // The thread count before the first load is the baseline that later counts are waited back
    // down to.
    const auto threadsBefore = ProcessFigures::now().threads;

    for (int cycle = 1; cycle <= cycles; ++cycle)
    {
        // The module is loaded again each cycle, so load and unload themselves are exercised as
        // well as the plug-in.
        const auto module = RawModule::load (bundle, error);

        if (module == nullptr)
            return false;

        {
            // The inner scope releases the component and controller before the module goes out of
            // scope at the end of the cycle.
            RawComponent plugin (*module, 48000.0, 512);
            auto* controller = module->create<Steinberg::Vst::IEditController> ("Component Controller Class");

            if (! plugin.isValid() || controller == nullptr)
            {
                error = "the module's component or controller does not start in cycle " + juce::String (cycle);
                return false;
            }

            controller->initialize (nullptr);
            altered += plugin.countAlteredSamples (0.05);
            controller->terminate();
            controller->release();
        }

        // For example, with 250 cycles, lines appear for cycles 1, 100, 200 and 250.
        if (cycle == 1 || cycle % 100 == 0 || cycle == cycles)
        {
            // A thread that was left to finish by itself may still be on its last steps; a
            // starved machine gives it a moment more. One that stays shows as growth.
            auto figures = ProcessFigures::now();

            // Waits at most 200 × 10 ms = 2 s for threads to fall back to the baseline, then
            // prints whatever figures remain.
            for (int i = 0; i < 200 && figures.threads > threadsBefore; ++i)
            {
                juce::Thread::sleep (10);
                figures = ProcessFigures::now();
            }

            std::cout << "cycle: n=" << cycle << " residentKB=" << figures.residentKB << " threads=" << figures.threads
                      << " descriptors=" << figures.descriptors << " altered=" << altered << std::endl;
        }
    }

    return true;
}

} // namespace vexlo::host
