#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** Opens the address in the user's default browser through the desktop's opener (xdg-open),
    as juce::URL::launchInDefaultBrowser would. The address travels as one argument of its own
    and never through a shell, so no character of it can become a command. True when the opener
    was started; the browser it starts is not waited for.
*/
bool launchInDefaultBrowser (const juce::URL& url);

} // namespace vexlo
