// The only file of ours that sees Xlib's own types: the rest of the code knows JUCE's.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "platform/webview/ForeignWindowErrorTrap.h"
#include "platform/webview/XResourceOwner.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vexlo
{

namespace
{
    using juce::X11Symbols;

    /** The trap in place; only ever set on the message thread, while the display is locked. */
    ForeignWindowErrorTrap* activeTrap = nullptr;
    ::Display* trapDisplay = nullptr;
    // Restored by the destructor, and given every error the trap does not pass over.
    XErrorHandler previousHandler = nullptr;
    int* trappedCount = nullptr;

    // A zero id names no resource and is never treated as foreign.
    bool isForeignResource (::Display* display, XID resource)
    {
        return resource != 0 && ! isResourceOfConnection (display, resource);
    }

    int trapHandler (::Display* display, XErrorEvent* event)
    {
        // Only errors on the trapped display about another client's resource are counted here;
        // they never reach the previous handler.
        if (activeTrap != nullptr && display == trapDisplay && isForeignResource (display, event->resourceid))
        {
            if (trappedCount != nullptr)
                ++*trappedCount;

            return 0;
        }

        return previousHandler != nullptr ? previousHandler (display, event) : 0;
    }
}

struct ForeignWindowErrorTrap::State
{
    // Held for the trap's whole life, so other threads cannot send requests on the display while
    // trapHandler is installed.
    juce::XWindowSystemUtilities::ScopedXLock lock;
};

ForeignWindowErrorTrap::ForeignWindowErrorTrap()
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    // A nested trap finds activeTrap set and stays inert with a null state. The outer trap then
    // catches and counts the errors, so the nested trap's own count stays 0.
    if (display == nullptr || activeTrap != nullptr)
        return;

    state = std::make_unique<State>();

    // Errors of earlier requests belong to whoever made them: settled with the old handler.
    X11Symbols::getInstance()->xSync (display, False);

    activeTrap = this;
    trapDisplay = display;
    trappedCount = &trapped;
    // xSetErrorHandler returns the old handler, which is kept so errors can be passed on to it and
    // it can be restored.
    previousHandler = X11Symbols::getInstance()->xSetErrorHandler (trapHandler);
}

ForeignWindowErrorTrap::~ForeignWindowErrorTrap()
{
    // An inert trap installed nothing, so it has nothing to restore.
    if (state == nullptr)
        return;

    // Syncing before restoring makes Xlib deliver the errors of requests made inside the trap
    // while trapHandler is still installed.
    X11Symbols::getInstance()->xSync (trapDisplay, False);
    X11Symbols::getInstance()->xSetErrorHandler (previousHandler);

    activeTrap = nullptr;
    trapDisplay = nullptr;
    trappedCount = nullptr;
    previousHandler = nullptr;
    state = nullptr;
}

bool foreignWindowExists (unsigned long window)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr || window == 0)
        return false;

    const ForeignWindowErrorTrap trap;
    XWindowAttributes attributes;
    // XGetWindowAttributes waits for the server's reply, so an error about a vanished window has
    // already been counted when the count is read, before the trap's destructor runs.
    return X11Symbols::getInstance()->xGetWindowAttributes (display, (::Window) window, &attributes) != 0
        && trap.getNumTrappedErrors() == 0;
}

bool stopListeningToForeignWindow (unsigned long window)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr || window == 0)
        return false;

    const ForeignWindowErrorTrap trap;
    XWindowAttributes attributes;

    // If StructureNotifyMask is missing from this connection's selection, the window is treated as
    // not yet taken in and is left untouched.
    if (X11Symbols::getInstance()->xGetWindowAttributes (display, (::Window) window, &attributes) == 0
        || (attributes.your_event_mask & StructureNotifyMask) == 0)
        return false;

    // These two requests are only queued. If the window has gone, their errors arrive at the
    // trap's closing sync and are passed over there.
    X11Symbols::getInstance()->xSelectInput (display, (::Window) window, NoEventMask);
    X11Symbols::getInstance()->xMapWindow (display, (::Window) window);
    return true;
}

void unmapForeignWindow (unsigned long window)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr || window == 0)
        return;

    const ForeignWindowErrorTrap trap;
    // There is no existence check first: unmapping a window that has already gone only produces an
    // error that the trap passes over.
    X11Symbols::getInstance()->xUnmapWindow (display, (::Window) window);
}

bool hasXDisplay()
{
    return juce::XWindowSystem::getInstance()->getDisplay() != nullptr;
}

} // namespace vexlo
