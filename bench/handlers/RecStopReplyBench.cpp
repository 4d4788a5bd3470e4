// The message thread's work in answering "vexlo.recStop" for a minute of recorded audio:
// reading the WAV file, encoding it as Base64 (about 7.7 million characters), filling the
// reply and deleting the file. Target: under 50 ms.

#include "editor/handlers/RecordingReply.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double recordingRate = 48000.0;
constexpr int recordingSeconds = 60;

/** A minute of mono 16-bit noise at 48 kHz, as the recorder writes it. */
juce::MemoryBlock makeRecordingBytes()
{
    juce::MemoryBlock bytes;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (bytes, false),
                                                                          recordingRate, 1, 16, {}, 0));
    juce::AudioBuffer<float> block (1, 4800);
    juce::Random random (42);

    for (int written = 0; written < recordingSeconds * (int) recordingRate; written += block.getNumSamples())
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (0, i, random.nextFloat() * 1.6f - 0.8f);

        writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
    }

    writer.reset();
    return bytes;
}

void recStopReplyForOneMinute (benchmark::State& state)
{
    const auto bytes = makeRecordingBytes();
    const auto folder = juce::File::createTempFile ("vexlo-recstop-bench");
    folder.createDirectory();

    vexlo::RecordingResult result;
    result.ok = true;
    result.file = folder.getChildFile ("recording.wav");
    result.numChannels = 1;
    result.sampleRate = recordingRate;
    result.numSamples = recordingSeconds * (juce::int64) recordingRate;

    juce::int64 base64Characters = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        result.file.replaceWithData (bytes.getData(), bytes.getSize());
        state.ResumeTiming();

        auto reply = vexlo::makeRecordingReply (result);

        state.PauseTiming();
        base64Characters = reply.getProperty ("wavBase64", {}).toString().length();
        benchmark::DoNotOptimize (reply);
        reply = juce::var();
        state.ResumeTiming();
    }

    folder.deleteRecursively();
    state.counters["wavBytes"] = (double) bytes.getSize();
    state.counters["base64Chars"] = (double) base64Characters;
    state.counters["targetMs"] = 50.0;
}
} // namespace

BENCHMARK (recStopReplyForOneMinute)->Unit (benchmark::kMillisecond)->Iterations (20);

BENCHMARK_MAIN();
