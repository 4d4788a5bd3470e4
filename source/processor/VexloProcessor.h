#pragma once

#include "daw/DawBridge.h"
#include "processor/ReferenceTrackPlayer.h"
#include "processor/SharedPlaybackState.h"
#include "processor/VexloAudioRecorder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** The plug-in's audio processor. It publishes the host transport into atomics on every block
    and, in reference mode, replaces the block with the reference track at a smoothed gain.
    The editor and the page's handlers use its members directly.
*/
class VexloProcessor : public juce::AudioProcessor
{
public:
    VexloProcessor();
    ~VexloProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Stores the page's duration for the track, then asks the player to load it (message thread). */
    void setTrackData (const juce::String& url, double durationSeconds, const juce::String& cacheKey);

    /** Drops the current track and its duration (message thread). */
    void unloadTrack();

    //==============================================================================
    std::atomic<double> hostBpm { 120.0 };
    std::atomic<int32_t> timeSigNumerator { 4 };
    std::atomic<int32_t> timeSigDenominator { 4 };

    vexlo::SharedPlaybackState sharedState;
    vexlo::ReferenceTrackPlayer player { &sharedState };
    vexlo::VexloAudioRecorder recorder;

    std::atomic<int32_t> requestedEditorWidth { 0 };
    std::atomic<int32_t> requestedEditorHeight { 0 };
    std::atomic<bool> editorResizePending { false };

    std::unique_ptr<vexlo::DawBridge> dawBridge;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainSmoother { 1.0f };

private:
    /** The worker for the page's DAW and network calls, over Pro Tools on this machine; not started. */
    static std::unique_ptr<vexlo::DawBridge> makeDawBridge (vexlo::SharedPlaybackState& state);

    /** Copies the host position into the shared state; returns the block's playing flag and time. */
    void publishTransport (bool& blockIsPlaying, double& blockTime) noexcept;

    // Messages the editor's handlers post find the processor again only while it exists.
    JUCE_DECLARE_WEAK_REFERENCEABLE (VexloProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VexloProcessor)
};
