#pragma once

#include "PlayerTestSupport.h"
#include "TestServers.h"

#include <gtest/gtest.h>

/** A player over its own shared state, with real servers on loopback (started on first use)
    serving audio files that the test writes.
*/
class TrackFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    NginxServer& nginx();
    MisbehavingServer& misbehaving();

    /** The folder both servers serve. */
    juce::File www() const;

    /** Writes a served track of `seconds` length unless a file of that name exists. */
    juce::File makeTrack (const juce::String& name, AudioFileType type, double sampleRate, int numChannels,
                          double seconds, const SampleFunction& sample);

    /** A short stereo WAV at 48 kHz that plays as constant levels: which track plays shows in its level. */
    juce::File makeLevelTrack (const juce::String& name, float level, double seconds = 1.0);

    juce::File cacheFolder() const;
    juce::File cacheFile (const juce::String& cacheKey) const;

    /** Every file in the cache that belongs to the key (".bin" and temporary files). */
    juce::StringArray cacheFilesOf (const juce::String& cacheKey) const;

    /** The track duration in the shared state, as the page would be told it. */
    double publishedDuration();

    /** Calls load and waits until the player settles; returns the final state. */
    int loadAndWait (const juce::String& url, const juce::String& cacheKey);

    /** The level of the left channel that the player renders now (0 when silent). */
    float renderedLevel();

    vexlo::SharedPlaybackState shared;
    std::unique_ptr<vexlo::ReferenceTrackPlayer> player;

private:
    std::unique_ptr<NginxServer> nginxServer;
    std::unique_ptr<MisbehavingServer> misbehavingServer;
};

using States = std::vector<int>;
