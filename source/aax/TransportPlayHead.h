#pragma once

#include "platform/aax/HostTransport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace vexlo::aax
{

/** The AAX module's position query: the processor's play head, filled from the host transport.
    Besides the tempo it asks the host for its ticks per quarter note and per beat and publishes
    them process-wide, so that processBlock can report the tempo in quarter notes per minute.
*/
class TransportPlayHead : public juce::AudioPlayHead
{
public:
    TransportPlayHead (const HostTransport& transport, std::function<double()> sampleRate);

    juce::Optional<PositionInfo> getPosition() const override;

private:
    void publishTickRates() const;

    const HostTransport& transport;
    std::function<double()> sampleRate;
};

} // namespace vexlo::aax
