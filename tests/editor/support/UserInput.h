#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vexlo::test
{

/** Clicks the left mouse button at a point of the test display's screen, as the user would:
    the X server sends the events to whichever window is there, in whatever process. False
    when the display has no XTEST extension.
*/
bool clickOnScreen (juce::Point<int> position);

} // namespace vexlo::test
