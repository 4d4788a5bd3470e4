#pragma once

#include "editor/support/TestProcess.h"

#include <memory>

namespace vexlo::test
{

/** A private X server (Xvfb) with a window manager (openbox), which JUCE needs for its windows.
    The display number is the one Xvfb picks, so tests running side by side never share one.
*/
class TestDisplay
{
public:
    TestDisplay();
    ~TestDisplay();

    bool isRunning() const noexcept              { return name.isNotEmpty(); }
    const juce::String& getName() const noexcept { return name; }

    /** Saves a screenshot of the whole screen as PNG; true when the file was written. */
    bool saveScreenshot (const juce::File& png) const;

    /** The display of this test process: started on first use and exported as DISPLAY, before
        JUCE opens its connection to X. Null when no X server could be started.
    */
    static TestDisplay* forThisProcess();

private:
    juce::String name;
    std::unique_ptr<TestProcess> server, windowManager;
};

/** Keeps this process away from every X server while it lives, so the browser helper ends at
    once, even where the developer's own DISPLAY is set.
*/
class NoDisplay
{
public:
    NoDisplay();
    ~NoDisplay();

private:
    juce::String saved;
};

} // namespace vexlo::test
