#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A play head that answers with whatever position the test put in it, or with none. */
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> position;

    juce::Optional<PositionInfo> getPosition() const override { return position; }
};
