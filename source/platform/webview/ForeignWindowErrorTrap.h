#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** While it lives, X errors about windows that another X client made (the browser helper's
    window, which vanishes whenever that process dies) are passed over; every other error goes
    to the handler that was in place, so the host's own handling is untouched.

    Inside a plug-in nobody installs a forgiving handler, and Xlib's default one ends the whole
    process on the first error: so every call of ours that may reach the helper's window runs
    inside one of these. The handler is ours only for that span, on the message thread, with
    the display locked; requests sent before it are settled first with the old handler, and
    those sent inside it are settled before it goes.
*/
class ForeignWindowErrorTrap
{
public:
    ForeignWindowErrorTrap();
    ~ForeignWindowErrorTrap();

    /** How many errors were passed over while it lived. */
    int getNumTrappedErrors() const noexcept  { return trapped; }

private:
    struct State;
    std::unique_ptr<State> state;
    int trapped = 0;

    JUCE_DECLARE_NON_COPYABLE (ForeignWindowErrorTrap)
};

/** True while the window of another X client still exists (message thread). */
bool foreignWindowExists (unsigned long window);

/** Once JUCE's embedding has taken the other client's window in (it has asked for events of
    it), this process stops listening to that window's own events, and maps it: no event about
    it can then lead JUCE to touch it after it has gone. False while JUCE has not taken it in
    yet. Runs in a trap of its own (message thread).
*/
bool stopListeningToForeignWindow (unsigned long window);

/** Unmaps the other client's window, if it still exists, before it is let go of: a window
    handed back to the screen's root would otherwise show up on its own. Runs in a trap.
*/
void unmapForeignWindow (unsigned long window);

/** True when this process has a connection to an X server to put windows on. */
bool hasXDisplay();

} // namespace vexlo
