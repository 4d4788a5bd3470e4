/*  vexlo_fuzz_player: feeds mutated audio files to the reference track player, all in this one
    process, and counts how each load ended. Run by hand, best in an AddressSanitizer build:

        vexlo_fuzz_player <work folder> [files per format, default 420] [seed] [formats, default wav,aiff,flac,ogg,mp3]

    Seeds are real WAV, AIFF, FLAC, Ogg Vorbis and MP3 files (MP3 by Debian's lame); each
    mutant has bits flipped, is cut short, or has a size field made huge. Each goes into the
    player's cache as a finished download and is loaded from there, so no network is involved.
    A load that does not settle within the hang guard, or a ready track that renders a sample
    that is not a number or louder than the player's bound, is a failure. Mutants that did not
    end in ready or unsupported are kept in the work folder.
*/

#include "OggPages.h"
#include "processor/AudioCache.h"
#include "processor/ReferenceTrackPlayer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <map>

namespace
{
using namespace vexlo;

constexpr int hangGuardMs = 60000;

juce::MemoryBlock writeSeed (const juce::String& extension, const juce::File& folder)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto isMp3 = extension == ".mp3";
    const auto file = folder.getChildFile ("seed" + (isMp3 ? juce::String (".wav") : extension));
    file.deleteFile();

    // Long enough for several Ogg pages and FLAC frames, so that a mutant can lose one and live.
    constexpr double rate = 44100.0;
    juce::AudioBuffer<float> audio (2, 2 * 44100);

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        audio.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate));
        audio.setSample (1, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 660.0 * i / rate));
    }

    {
        auto* format = formats.findFormatForFileExtension (isMp3 ? ".wav" : extension);
        std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (out.get(), rate, 2, 16, {}, 0));

        if (writer == nullptr)
            return {};

        out.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    auto encoded = file;

    if (isMp3)
    {
        encoded = folder.getChildFile ("seed.mp3");
        juce::ChildProcess lame;

        if (! lame.start (juce::StringArray { "lame", "--quiet", "-V", "4", file.getFullPathName(), encoded.getFullPathName() }, 0)
            || ! lame.waitForProcessToFinish (60000))
            return {};
    }

    juce::MemoryBlock bytes;
    encoded.loadFileAsData (bytes);
    return bytes;
}

juce::MemoryBlock mutate (const juce::MemoryBlock& seed, juce::Random& random, juce::String& how)
{
    auto bytes = seed;
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    const auto size = (int) bytes.getSize();

    switch (random.nextInt (4))
    {
        case 0:
        {
            const auto flips = 1 + random.nextInt (8);
            how = "flip " + juce::String (flips) + " bits";

            for (int i = 0; i < flips; ++i)
            {
                // Mostly in the headers, where a reader decides what to allocate and how to loop.
                const auto position = random.nextBool() ? random.nextInt (juce::jmin (size, 4096)) : random.nextInt (size);
                data[position] ^= (juce::uint8) (1 << random.nextInt (8));
            }
            break;
        }

        case 1:
        {
            const auto length = random.nextInt (size);
            how = "cut at " + juce::String (length);
            bytes.setSize ((size_t) length);
            break;
        }

        case 2:
        {
            // A huge size (or count) where a header may hold one, in either byte order.
            static constexpr juce::uint32 huge[] = { 0xffffffffu, 0xfffffff0u, 0x7fffffffu, 0x80000000u, 0x10000000u };
            const auto position = random.nextInt (juce::jmax (1, juce::jmin (size, 512) - 4));
            const auto value = huge[random.nextInt (5)];
            how = "huge value at " + juce::String (position);

            for (int i = 0; i < 4; ++i)
                data[position + i] = (juce::uint8) (random.nextBool() ? value >> (8 * i) : value >> (8 * (3 - i)));
            break;
        }

        default:
        {
            const auto position = random.nextInt (size);
            how = "byte at " + juce::String (position);
            data[position] = (juce::uint8) random.nextInt (256);
            break;
        }
    }

    return bytes;
}

/** Renders the first two seconds as an offline bounce; false on a sample out of bounds. */
bool rendersWithinBounds (ReferenceTrackPlayer& player)
{
    juce::AudioBuffer<float> buffer (2, 512);

    for (int block = 0; block < 188; ++block)
    {
        player.render (buffer, block * 512 / 48000.0, true, true);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 512; ++i)
            {
                const auto sample = buffer.getSample (channel, i);

                if (! std::isfinite (sample) || std::abs (sample) > ReferenceTrackPlayer::maxOutputLevel)
                    return false;
            }
    }

    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: vexlo_fuzz_player <work folder> [files per format] [seed]\n";
        return 2;
    }

    const juce::File work (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const auto perFormat = argc > 2 ? std::atoi (argv[2]) : 420;
    juce::Random random (argc > 3 ? std::atoll (argv[3]) : 1);
    const auto formats = juce::StringArray::fromTokens (argc > 4 ? argv[4] : "wav,aiff,flac,ogg,mp3", ",", {});
    work.createDirectory();

    SharedPlaybackState shared;
    auto player = std::make_unique<ReferenceTrackPlayer> (&shared);
    player->prepare (48000.0, 512);
    const auto cache = AudioCache::getFolder();

    std::map<int, int> outcomes;
    int failures = 0, total = 0;

    for (const auto* extension : { ".wav", ".aiff", ".flac", ".ogg", ".mp3" })
    {
        if (! formats.contains (extension + 1))
            continue;

        const auto seed = writeSeed (extension, work);

        if (seed.isEmpty())
        {
            std::cerr << "no seed for " << extension << "\n";
            return 2;
        }

        std::map<int, int> formatOutcomes;

        for (int i = 0; i < perFormat; ++i)
        {
            juce::String how;
            auto mutant = mutate (seed, random, how);

            if (juce::String (extension) == ".ogg")
                fixOggPages (mutant, false);
            const auto key = "fuzz-" + juce::String (extension + 1) + "-" + juce::String (i) + "-" + juce::String::toHexString (random.nextInt());
            cache.getChildFile (key + ".bin").replaceWithData (mutant.getData(), mutant.getSize());

            player->load ("http://127.0.0.1:9/unused", key);
            const auto started = juce::Time::getMillisecondCounter();

            while (player->state.load() < (int) AudioState::ready && juce::Time::getMillisecondCounter() - started < (juce::uint32) hangGuardMs)
                juce::Thread::sleep (2);

            const auto state = player->state.load();
            ++total;
            ++outcomes[state];
            ++formatOutcomes[state];

            const auto keep = [&] (const juce::String& why)
            {
                ++failures;
                work.getChildFile (key + extension).replaceWithData (mutant.getData(), mutant.getSize());
                std::cout << "FAIL " << key << " (" << how << "): " << why << std::endl;
            };

            if (state < (int) AudioState::ready)
                keep ("no outcome within the hang guard");
            else if (state == (int) AudioState::ready && ! rendersWithinBounds (*player))
                keep ("rendered a sample out of bounds");
            else if (state != (int) AudioState::ready && state != (int) AudioState::unsupportedFormat)
                keep ("state " + juce::String (state));

            player->unload();
            cache.getChildFile (key + ".bin").deleteFile();
            cache.getChildFile (key + AudioCache::decodedExtension).deleteFile();
        }

        std::cout << extension << ": ready " << formatOutcomes[3] << ", unsupported " << formatOutcomes[5] << std::endl;
    }

    std::cout << "total " << total << ": ready " << outcomes[3] << ", unsupported " << outcomes[5]
              << ", other " << (total - outcomes[3] - outcomes[5]) << ", failures " << failures << std::endl;

    player.reset();
    return failures == 0 ? 0 : 1;
}
