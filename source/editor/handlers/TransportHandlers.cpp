/*
 * Answers the page's questions about the host transport and tempo from values the processor has
 * already stored. Asking for the transport also makes the open editor forget what it last sent, so
 * the page's events are pushed again in full.
 */
#include "editor/handlers/TransportHandlers.h"

#include "editor/VexloEditor.h"
#include "editor/handlers/HandlerReplies.h"
#include "processor/VexloProcessor.h"

#include <cmath>

namespace vexlo
{

void handleGetTransport (VexloProcessor& processor, const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    // Without an open editor the reset is skipped, but the reply is still built.
    if (auto* editor = VexloEditor::findActive (processor))
        editor->resetPushedState();

    // Each field is loaded on its own, so the reply gathers values that were read one after
    // another.
    const auto& state = processor.sharedState;
    auto reply = makeReply();
    auto* object = reply.getDynamicObject();
    object->setProperty ("position", state.positionSeconds.load());
    object->setProperty ("isPlaying", state.isPlaying.load());
    object->setProperty ("isLooping", state.isLooping.load());
    object->setProperty ("loopStart", state.loopStartSeconds.load());
    object->setProperty ("loopEnd", state.loopEndSeconds.load());
    object->setProperty ("mode", static_cast<int> (state.playMode.load()));
    completion (reply);
}

void handleGetSessionTempo (VexloProcessor& processor, const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    const auto bpm = processor.hostBpm.load();

    // NaN, infinite, zero and negative tempos all count as no tempo. For example, 0.0 or -120.0
    // answer null.
    if (! std::isfinite (bpm) || bpm <= 0.0)
    {
        // A default var is void, which the page receives as null rather than an object with "ok".
        completion (juce::var());
        return;
    }

    auto reply = makeReply();
    auto* object = reply.getDynamicObject();
    object->setProperty ("bpm", bpm);
    object->setProperty ("timeSigNumerator", static_cast<int> (processor.timeSigNumerator.load()));
    object->setProperty ("timeSigDenominator", static_cast<int> (processor.timeSigDenominator.load()));
    completion (reply);
}

} // namespace vexlo
