/*
 * A googletest fixture that gives each test a ReferenceTrackPlayer over its own shared state,
 * prepared for 48 kHz with 512-sample blocks. The served folder is created in SetUp, and each
 * server starts on the first call to its accessor. Helpers write served tracks, name cache files,
 * read the published duration, and render a block to read the current level. TearDown destroys the
 * player first, then the servers.
 */
#include "TrackFixture.h"

#include "processor/AudioCache.h"

void TrackFixture::SetUp()
{
    www().createDirectory();
    player = std::make_unique<vexlo::ReferenceTrackPlayer> (&shared);
    player->prepare (48000.0, 512);
}

void TrackFixture::TearDown()
{
    player.reset();
    nginxServer.reset();
    misbehavingServer.reset();
}

NginxServer& TrackFixture::nginx()
{
    // Each server gets a fresh work folder named with uniqueName.
    if (nginxServer == nullptr)
        nginxServer = std::make_unique<NginxServer> (www(), scratchFolder().getChildFile (uniqueName ("nginx")));

    return *nginxServer;
}

MisbehavingServer& TrackFixture::misbehaving()
{
    if (misbehavingServer == nullptr)
        misbehavingServer = std::make_unique<MisbehavingServer> (www(), scratchFolder().getChildFile (uniqueName ("server")));

    return *misbehavingServer;
}

juce::File TrackFixture::www() const
{
    return scratchFolder().getChildFile ("www");
}

juce::File TrackFixture::makeTrack (const juce::String& name, AudioFileType type, double sampleRate, int numChannels,
                                    double seconds, const SampleFunction& sample)
{
    const auto file = www().getChildFile (name);

    // The frame count is rounded from seconds × rate; for example, 1.25 s at 48000 Hz gives 60000
    // frames.
    if (! file.existsAsFile())
        writeAudioFile (file, type, sampleRate, numChannels, (juce::int64) std::llround (seconds * sampleRate), sample);

    return file;
}

juce::File TrackFixture::makeLevelTrack (const juce::String& name, float level, double seconds)
{
    return makeTrack (name, AudioFileType::wav, 48000.0, 2, seconds, constantLevels (level, level));
}

juce::File TrackFixture::cacheFolder() const
{
    return vexlo::AudioCache::getFolder();
}

juce::File TrackFixture::cacheFile (const juce::String& cacheKey) const
{
    return cacheFolder().getChildFile (cacheKey + ".bin");
}

juce::StringArray TrackFixture::cacheFilesOf (const juce::String& cacheKey) const
{
    juce::StringArray names;

    for (const auto& file : cacheFolder().findChildFiles (juce::File::findFiles, false, cacheKey + ".*"))
        names.add (file.getFileName());

    return names;
}

double TrackFixture::publishedDuration()
{
    // The duration is read under trackLock.
    const juce::ScopedLock sl (shared.trackLock);
    return shared.trackDurationSeconds;
}

int TrackFixture::loadAndWait (const juce::String& url, const juce::String& cacheKey)
{
    player->load (url, cacheKey);
    // Waits until the state reaches ready or a later state. On a 20 s timeout the result of
    // waitFor is ignored, and the state at that moment is returned.
    waitFor ([this] { return player->state.load() >= (int) vexlo::AudioState::ready; }, 20000);
    return player->state.load();
}

float TrackFixture::renderedLevel()
{
    // The first samples after a jump come out of the interpolator's zeroed history, and the
    // first block after a load may come before the buffered reader has read anything.
    float level = 0.0f;
    waitFor ([&]
             {
                 // Renders 256 samples starting at 0.1 s and reads sample 128 of the left channel.
                 // It retries for up to 500 ms while that sample is 0, and gives 0 if every try
                 // was silent.
                 level = renderBlock (*player, 0.1, 256).buffer.getSample (0, 128);
                 return level != 0.0f;
             },
             500);
    return level;
}
