/*
 * Makes a click by opening a new connection to the default X display for each call, then faking a
 * pointer motion and a button-1 press and release through XTEST.
 */
#include "editor/support/UserInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace vexlo::test
{

bool clickOnScreen (juce::Point<int> position)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    const auto available = XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor) != 0;

    if (available)
    {
        XTestFakeMotionEvent (display, -1, position.x, position.y, CurrentTime);
        XTestFakeButtonEvent (display, 1, True, 10);
        XTestFakeButtonEvent (display, 1, False, 10);
        // XSync waits until the server has handled the fake events, so they are not lost when the
        // display closes.
        XSync (display, False);
    }

    XCloseDisplay (display);
    return available;
}

} // namespace vexlo::test
