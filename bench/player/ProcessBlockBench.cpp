// processBlock in reference mode: a 44100 Hz stereo track in a 48000 Hz host, 512-frame blocks.
// Reported per block and as a share of the block's real-time length (512 / 48000 s = 10.67 ms).

#include "processor/AudioCache.h"
#include "processor/VexloProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace
{
constexpr double hostRate = 48000.0;
constexpr double fileRate = 44100.0;
constexpr int blockLength = 512;

struct AdvancingHead : juce::AudioPlayHead
{
    double seconds = 0.1;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSeconds (seconds);
        return info;
    }
};

juce::String placeTrackInCache()
{
    const auto key = "bench-" + juce::Uuid().toDashedString();
    const auto file = vexlo::AudioCache::getFolder().getChildFile (key + ".bin");
    file.getParentDirectory().createDirectory();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), fileRate, 2, 16, {}, 0));
    juce::AudioBuffer<float> buffer (2, (int) (10 * fileRate));

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * (440.0 + 110.0 * c) * i / fileRate));

    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return key;
}

void processBlockReferenceMode (benchmark::State& state)
{
    AdvancingHead head;
    VexloProcessor processor;
    processor.setPlayHead (&head);
    processor.prepareToPlay (hostRate, blockLength);
    processor.sharedState.playMode = (int) vexlo::PlayMode::reference;
    processor.sharedState.referenceGain = 0.7f;

    processor.setTrackData ("http://127.0.0.1:9/unused", 0.0, placeTrackInCache());

    while (! processor.player.isReady())
        juce::Thread::sleep (5);

    juce::AudioBuffer<float> buffer (2, blockLength);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    juce::Thread::sleep (300); // the buffered reader fills its 65536 samples ahead

    const auto started = juce::Time::getMillisecondCounterHiRes();

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        // The host loops over 0.5 s of the track, which stays inside the buffered reader's first
        // 32768-sample block: run many times faster than real time, the read-ahead thread (which
        // idles 100 ms once it is ahead) would otherwise fall behind and the 1 ms read time-out
        // would be measured instead of the audio path.
        head.seconds += blockLength / hostRate;
        if (head.seconds >= 0.6)
            head.seconds = 0.1;
    }

    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;
    processor.setPlayHead (nullptr);

    const auto blockMs = 1000.0 * blockLength / hostRate;
    state.counters["us_per_block"] = 1000.0 * elapsedMs / (double) state.iterations();
    state.counters["percent_of_block"] = 100.0 * elapsedMs / ((double) state.iterations() * blockMs);
}

BENCHMARK (processBlockReferenceMode)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // The benchmark's cache lives in a folder of its own, removed afterwards.
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vexlo-bench-" + juce::Uuid().toDashedString());
    scratch.createDirectory();
    setenv ("TMPDIR", scratch.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CACHE_HOME", scratch.getFullPathName().toRawUTF8(), 1);

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    scratch.deleteRecursively();
    return 0;
}
