/*
 * Shared support for the player tests. A global gtest environment points TMPDIR and XDG_CACHE_HOME
 * into a fresh scratch folder for the whole run and restores them afterwards. Alongside it are
 * unique naming and polling helpers, writers for test audio, sample generators, a StateRecorder
 * and render helpers. The writers use JUCE formats directly, or encode MP3 and Opus with external
 * tools from an intermediate WAV. The StateRecorder polls the player's state on its own thread and
 * hands back the sequence once an outcome is reached.
 */
#include "PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
    juce::File& scratch()
    {
        // A function-local static, so it exists whenever another static's initialiser calls it; it
        // stays an empty File until the environment's SetUp runs.
        static juce::File folder;
        return folder;
    }

    /** Moves the process's temporary and cache folders into a fresh scratch folder for the whole run. */
    class ScratchEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
            // The UUID keeps concurrent runs on the same machine from sharing a folder.
            scratch() = base.getChildFile ("vexlo-player-tests-" + juce::Uuid().toDashedString());
            scratch().getChildFile ("tmp").createDirectory();
            // Saved so TearDown can restore them; a variable that was set but empty is unset on
            // restore.
            previousTmp = std::getenv ("TMPDIR") != nullptr ? juce::String (std::getenv ("TMPDIR")) : juce::String();
            previousCache = std::getenv ("XDG_CACHE_HOME") != nullptr ? juce::String (std::getenv ("XDG_CACHE_HOME")) : juce::String();
            // Both variables point at the same tmp subfolder.
            setenv ("TMPDIR", scratch().getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
            setenv ("XDG_CACHE_HOME", scratch().getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
        }

        void TearDown() override
        {
            scratch().deleteRecursively();

            if (previousTmp.isNotEmpty())
                setenv ("TMPDIR", previousTmp.toRawUTF8(), 1);
            else
                unsetenv ("TMPDIR");

            if (previousCache.isNotEmpty())
                setenv ("XDG_CACHE_HOME", previousCache.toRawUTF8(), 1);
            else
                unsetenv ("XDG_CACHE_HOME");
        }

    private:
        juce::String previousTmp, previousCache;
    };

    // Registered during static initialisation, so gtest runs SetUp before any test; gtest owns the
    // environment object.
    [[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new ScratchEnvironment);

    bool isFinal (int state)
    {
        // The ready state and every state after it in the enumeration count as an outcome.
        return state >= static_cast<int> (vexlo::AudioState::ready);
    }
}

juce::File scratchFolder()
{
    return scratch();
}

juce::String uniqueName (const juce::String& prefix)
{
    // The first 13 characters of a dashed UUID, 8 hex digits, a dash and 4 more, give for example
    // "miss-" followed by 13 characters.
    return prefix + "-" + juce::Uuid().toDashedString().substring (0, 13);
}

bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // The condition is checked before any sleep, so a condition that already holds returns at
    // once. A timeout returns false only after one more failed check.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        // Polls every 5 ms.
        juce::Thread::sleep (5);
    }

    return true;
}

//==============================================================================
namespace
{
    std::unique_ptr<juce::AudioFormat> makeFormat (AudioFileType type)
    {
        switch (type)
        {
            case AudioFileType::wav:
            case AudioFileType::mp3:
            // MP3 and Opus are first written as WAV input for their encoders.
            case AudioFileType::opus: return std::make_unique<juce::WavAudioFormat>();
            case AudioFileType::aiff: return std::make_unique<juce::AiffAudioFormat>();
            case AudioFileType::flac: return std::make_unique<juce::FlacAudioFormat>();
            case AudioFileType::ogg:  return std::make_unique<juce::OggVorbisAudioFormat>();
        }

        // Returns null for a value no case names.
        return {};
    }

    int bitDepth (AudioFileType type)
    {
        switch (type)
        {
            case AudioFileType::wav:  return 32; // float, so ramps come back exactly
            case AudioFileType::mp3:
            case AudioFileType::opus: return 16; // the encoder's input
            case AudioFileType::ogg:  return 16;
            case AudioFileType::aiff:
            case AudioFileType::flac: return 24;
        }

        return 16;
    }

    void writeWithJuce (const juce::File& file, AudioFileType type, double sampleRate, int numChannels,
                        juce::int64 numFrames, const SampleFunction& sample)
    {
        // FileOutputStream would append to an existing file, so the old one is removed first.
        file.deleteFile();
        auto format = makeFormat (type);
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        ASSERT_TRUE (stream->openedOk()) << file.getFullPathName();

        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitDepth (type), {},
                                     type == AudioFileType::ogg ? 8 : 0));
        ASSERT_NE (writer, nullptr) << file.getFullPathName();
        stream.release(); // the writer owns it now

        constexpr int chunk = 4096;
        juce::AudioBuffer<float> buffer (numChannels, chunk);

        // Writes in 4096-frame chunks with a shorter last one: 96000 frames give 23 full chunks
        // and 1792 frames.
        for (juce::int64 start = 0; start < numFrames; start += chunk)
        {
            const auto count = (int) juce::jmin ((juce::int64) chunk, numFrames - start);

            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < count; ++i)
                    buffer.setSample (c, i, sample (c, start + i));

            // An ASSERT here only returns from this helper; callers keep running.
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, count));
        }
    }
}

void writeAudioFile (const juce::File& file, AudioFileType type, double sampleRate, int numChannels,
                     juce::int64 numFrames, const SampleFunction& sample)
{
    if (type != AudioFileType::mp3 && type != AudioFileType::opus)
    {
        writeWithJuce (file, type, sampleRate, numChannels, numFrames, sample);
        return;
    }

    // withFileExtension replaces the extension, so "x.mp3" gets its input written as
    // "x.encoder-input.wav".
    const auto wav = file.withFileExtension (".encoder-input.wav");
    writeWithJuce (wav, type, sampleRate, numChannels, numFrames, sample);

    // Without the Xing tag (-t) a reader has to scan the whole file to learn its length.
    const auto command = type == AudioFileType::mp3
                           ? juce::StringArray { "lame", "--quiet", "-t", "-b", "192", "-m", numChannels == 1 ? "m" : "s",
                                                 wav.getFullPathName(), file.getFullPathName() }
                           : juce::StringArray { "opusenc", "--quiet", wav.getFullPathName(), file.getFullPathName() };

    juce::ChildProcess encoder;
    ASSERT_TRUE (encoder.start (command, 0)) << command[0];
    ASSERT_TRUE (encoder.waitForProcessToFinish (60000));
    ASSERT_EQ (encoder.getExitCode(), 0u) << command.joinIntoString (" ");
    // The intermediate WAV is removed only when encoding succeeded, since each failed ASSERT
    // returns before this line.
    wav.deleteFile();
}

SampleFunction sineWave (double frequency, double sampleRate, float amplitude)
{
    return [=] (int, juce::int64 frame)
    {
        // Every channel gets the same value. At 440 Hz and 44100 Hz, frame 25 is close to a
        // quarter period, so it is near the full amplitude.
        return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) frame / sampleRate);
    };
}

SampleFunction constantLevels (float left, float right)
{
    return [=] (int channel, juce::int64) { return channel == 0 ? left : right; };
}

SampleFunction rampAndConstant (float step, float right)
{
    // The left channel rises by step per frame from 0 and the right stays constant.
    return [=] (int channel, juce::int64 frame) { return channel == 0 ? step * (float) frame : right; };
}

//==============================================================================
StateRecorder::StateRecorder (const vexlo::ReferenceTrackPlayer& p)
    : player (p),
      thread ([this]
              {
                  // Starting at -1 makes the first poll record whatever state the player held
                  // before the load.
                  int last = -1;

                  while (running.load())
                  {
                      const auto state = player.state.load();

                      if (state != last)
                      {
                          seen.push_back (last = state);
                          lastSeen = state;
                      }

                      // Set after the first poll, so the constructor returns only once that
                      // initial state is in seen.
                      started = true;
                  }
              })
{
    // Spins until the thread has recorded one value, so a load the caller starts next cannot have
    // its first change missed.
    while (! started.load())
        std::this_thread::yield();
}

StateRecorder::~StateRecorder()
{
    // Stops and joins the thread in case waitForOutcome was not called.
    running = false;

    if (thread.joinable())
        thread.join();
}

std::vector<int> StateRecorder::waitForOutcome (int timeoutMs)
{
    // A timeout is not reported; the states seen so far are returned all the same.
    waitFor ([this] { return isFinal (player.state.load()); }, timeoutMs);
    juce::Thread::sleep (50); // anything that would still follow the outcome
    // After the join, seen is read only by this thread.
    running = false;
    thread.join();

    // Drop the value the state had before the load was requested.
    if (! seen.empty() && seen.front() != static_cast<int> (vexlo::AudioState::downloading))
        seen.erase (seen.begin());

    return seen;
}

//==============================================================================
bool RenderedBlock::isSilent() const
{
    // Silent means exactly zero on every channel.
    return buffer.getMagnitude (0, buffer.getNumSamples()) == 0.0f;
}

RenderedBlock renderBlock (vexlo::ReferenceTrackPlayer& player, double hostTime, int numFrames, int numChannels, bool playing)
{
    RenderedBlock block (numChannels, numFrames);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numFrames; ++i)
            block.buffer.setSample (c, i, 0.123f); // host input that must be replaced

    player.render (block.buffer, hostTime, playing);
    return block;
}

void letReaderFillBuffer (vexlo::ReferenceTrackPlayer& player)
{
    // Renders one block at host time 0, then waits 300 ms of wall time before the caller renders
    // the blocks it checks.
    renderBlock (player, 0.0, 512);
    juce::Thread::sleep (300);
}
