/*
 * Publishes the host transport into shared atomics on each block and, in reference mode, renders
 * the reference track over the block at a smoothed gain. The constructor builds the DAW bridge
 * over `sharedState`, and `prepareToPlay` starts it and readies the player and the smoother.
 * `setTrackData` and `unloadTrack` are called from the message thread; they change the duration
 * under `trackLock` and drive the player. `processBlock` calls `publishTransport` first, so the
 * player renders against this block's host time and playing flag.
 */
#include "processor/VexloProcessor.h"

#include "aax/HostTickRates.h"
#include "editor/VexloEditor.h"

#include <cmath>

VexloProcessor::VexloProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // Built in the body, when every member including `sharedState` is already constructed; the
    // bridge is only created here and is started from `prepareToPlay`.
    dawBridge = makeDawBridge (sharedState);
}

VexloProcessor::~VexloProcessor()
{
    // The worker goes first: a task it is still running may use the shared state. A running
    // transfer or DAW call is cancelled, so this returns promptly.
    vexlo::DawBridge::destroy (std::move (dawBridge));
}

std::unique_ptr<vexlo::DawBridge> VexloProcessor::makeDawBridge (vexlo::SharedPlaybackState& state)
{
    return std::make_unique<vexlo::DawBridge> (state);
}

const juce::String VexloProcessor::getName() const { return "Vexlo"; }

void VexloProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    sharedState.sampleRate = sampleRate;
    player.prepare (sampleRate, maximumExpectedSamplesPerBlock);

    // A 20 ms ramp that starts settled on the current gain, so no ramp is in progress.
    gainSmoother.reset (static_cast<int> (std::floor (sampleRate * 0.02)));
    gainSmoother.setCurrentAndTargetValue (sharedState.referenceGain.load());

    // The bridge's worker is started from here, not from the constructor.
    if (dawBridge != nullptr)
        dawBridge->startIfNeeded();
}

void VexloProcessor::releaseResources() {}

void VexloProcessor::setTrackData (const juce::String& url, double durationSeconds, const juce::String& cacheKey)
{
    {
        // The duration is guarded by `trackLock`, not published atomically, so anything that reads
        // it must hold the same lock.
        const juce::ScopedLock sl (sharedState.trackLock);
        sharedState.trackDurationSeconds = durationSeconds;
    }

    // The duration is stored before the load begins, so the new track's duration is already in
    // place when the player starts on it.
    player.load (url, cacheKey);
}

void VexloProcessor::unloadTrack()
{
    // This runs in the reverse order of `setTrackData`: the player is unloaded first, then the
    // duration is cleared.
    player.unload();

    const juce::ScopedLock sl (sharedState.trackLock);
    sharedState.trackDurationSeconds = 0.0;
}

void VexloProcessor::publishTransport (bool& blockIsPlaying, double& blockTime) noexcept
{
    // With no play head or no position, the outputs keep the caller's defaults (not playing, time
    // 0) and the shared state keeps its last values.
    auto* head = getPlayHead();
    if (head == nullptr)
        return;

    const auto position = head->getPosition();
    if (! position.hasValue())
        return;

    blockIsPlaying = position->getIsPlaying();
    sharedState.isPlaying = blockIsPlaying;

    // If the host gives no time, `blockTime` stays 0 while `positionSeconds` keeps its previous
    // value.
    if (const auto seconds = position->getTimeInSeconds())
    {
        blockTime = *seconds;
        sharedState.positionSeconds = blockTime;
    }

    // Starts from the last published tempo, so loop points still convert in a block where the host
    // gives no tempo.
    auto tempo = hostBpm.load();
    if (const auto bpm = position->getBpm())
    {
        tempo = *bpm;
        // These tick rates are process-wide values shared by every instance, not per-processor
        // fields.
        const auto ticksPerQuarter = vexlo::hostTicksPerQuarter.load();
        const auto ticksPerBeat = vexlo::hostTicksPerBeat.load();

        // Some hosts count beats of the meter, not quarter notes: the tick ratio converts.
        if (ticksPerQuarter != 0 && ticksPerBeat != 0)
            tempo *= static_cast<double> (ticksPerBeat) / static_cast<double> (ticksPerQuarter);

        hostBpm = tempo;
    }

    if (const auto signature = position->getTimeSignature())
    {
        timeSigNumerator = signature->numerator;
        timeSigDenominator = signature->denominator;
    }

    // The looping flag is published even when the host gives no loop points.
    sharedState.isLooping = position->getIsLooping();

    // A tempo of zero or less would make the quarter-to-seconds factor meaningless, so the loop
    // seconds keep their old values. At 60 bpm, ppq 4 to 8 becomes 4 s to 8 s.
    if (const auto loop = position->getLoopPoints(); loop.hasValue() && tempo > 0.0)
    {
        const auto secondsPerQuarter = 60.0 / tempo;
        sharedState.loopStartSeconds = loop->ppqStart * secondsPerQuarter;
        sharedState.loopEndSeconds = loop->ppqEnd * secondsPerQuarter;
    }
}

void VexloProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    // Clears only the output channels that have no matching input; the supported layouts have
    // none.
    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    bool blockIsPlaying = false;
    double blockTime = 0.0;
    publishTransport (blockIsPlaying, blockTime);

    // Outside reference mode the input passes through untouched and the gain ramp does not
    // advance.
    if (sharedState.playMode.load() == static_cast<int32_t> (vexlo::PlayMode::reference))
    {
        player.render (buffer, blockTime, blockIsPlaying, isNonRealtime());
        // The target is set anew on each block, so a change in the reference gain ramps over the
        // 20 ms set in `prepareToPlay`.
        gainSmoother.setTargetValue (sharedState.referenceGain.load());
        gainSmoother.applyGain (buffer, numSamples);
    }
}

double VexloProcessor::getTailLengthSeconds() const { return 0.0; }
bool VexloProcessor::acceptsMidi() const { return false; }
bool VexloProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* VexloProcessor::createEditor() { return new VexloEditor (*this); }
bool VexloProcessor::hasEditor() const { return true; }

int VexloProcessor::getNumPrograms() { return 1; }
int VexloProcessor::getCurrentProgram() { return 0; }
void VexloProcessor::setCurrentProgram (int) {}
const juce::String VexloProcessor::getProgramName (int) { return {}; }
void VexloProcessor::changeProgramName (int, const juce::String&) {}

// No plug-in state is saved or restored.
void VexloProcessor::getStateInformation (juce::MemoryBlock&) {}
void VexloProcessor::setStateInformation (const void*, int) {}

bool VexloProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& input = layouts.getMainInputChannelSet();
    const auto& output = layouts.getMainOutputChannelSet();

    // Only mono-in/mono-out or stereo-in/stereo-out layouts are accepted.
    return input == output
        && (output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo());
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VexloProcessor();
}
