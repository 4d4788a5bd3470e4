/*
 * Reads recordings back for the tests in three ways: decoded through JUCE's WAV reader, checked
 * frame by frame against a sine's recurrence, and parsed as raw RIFF chunks to find where the data
 * lies.
 */
#include "WavContents.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

WavContents readWav (const juce::File& file)
{
    WavContents contents;
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));

    // A missing or unreadable file leaves readable false and every field zero.
    if (reader == nullptr)
        return contents;

    contents.readable = true;
    contents.numChannels = (int) reader->numChannels;
    contents.bitsPerSample = (int) reader->bitsPerSample;
    contents.sampleRate = reader->sampleRate;
    contents.numFrames = reader->lengthInSamples;

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    contents.firstChannel.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
    return contents;
}

SineMatch matchSine (const std::vector<float>& samples, double frequencyHz, double sampleRate)
{
    constexpr float signalThreshold = 1.0e-3f;
    constexpr float residualTolerance = 1.0e-3f; // about 33 steps of 16 bits

    SineMatch match;
    const auto size = (juce::int64) samples.size();

    // The onset is the first sample above the threshold; for [0, 0.0005, 0.2, ...] it is 2 and
    // silenceBeforeOnset is 0.0005.
    for (juce::int64 i = 0; i < size && match.onset < 0; ++i)
    {
        if (std::abs (samples[(size_t) i]) > signalThreshold)
            match.onset = i;
        else
            match.silenceBeforeOnset = std::max (match.silenceBeforeOnset, std::abs (samples[(size_t) i]));
    }

    if (match.onset < 0)
        return match;

    match.signalFrames = size - match.onset;
    // For 440 Hz at 48000 Hz, w is about 0.0576 and twoCos about 1.9967.
    const auto twoCos = (float) (2.0 * std::cos (juce::MathConstants<double>::twoPi * frequencyHz / sampleRate));

    for (auto i = match.onset; i < size; ++i)
    {
        match.peak = std::max (match.peak, std::abs (samples[(size_t) i]));

        // The first two signal frames have silence as predecessors, so they count toward the peak
        // but are not tested.
        if (i < match.onset + 2)
            continue;

        const auto residual = std::abs (samples[(size_t) i] - (twoCos * samples[(size_t) i - 1] - samples[(size_t) i - 2]));
        match.worstResidual = std::max (match.worstResidual, residual);

        if (residual > residualTolerance)
            ++match.breaks;
    }

    return match;
}

WavLayout readLayout (const juce::MemoryBlock& bytes)
{
    WavLayout layout;
    juce::MemoryInputStream in (bytes, false);
    char id[4] {};

    if (in.read (id, 4) != 4 || juce::String (id, 4) != "RIFF")
        return layout;

    layout.riffSize = (juce::uint32) in.readInt();
    in.skipNextBytes (4);

    while (in.read (id, 4) == 4)
    {
        // Read as unsigned first, so a size above 2^31 stays positive.
        const auto size = (juce::int64) (juce::uint32) in.readInt();

        if (juce::String (id, 4) == "data")
        {
            layout.dataStart = in.getPosition();
            layout.dataSize = size;
            break;
        }

        // RIFF pads odd-sized chunks with one byte; if no data chunk is found, the -1 values stay.
        in.skipNextBytes (size + (size & 1));
    }

    return layout;
}
