#pragma once

#include "editor/PushedState.h"

#include <functional>

class VexloProcessor;

namespace vexlo
{

/** One tick of the editor's 33 ms timer: compares the processor's state with what was pushed
    last and hands the page the scripts of the events that changed, in the order transport,
    audio state, track duration, upload progress, tempo. Duration, upload and tempo are looked
    at only on a tick whose transport or audio state changed. Message thread only.
*/
void pushChangedState (VexloProcessor& processor, PushedState& pushed,
                       const std::function<void (const juce::String& script)>& runInPage);

} // namespace vexlo
