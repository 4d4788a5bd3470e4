#pragma once

#include "processor/AudioState.h"
#include "processor/SharedPlaybackState.h"
#include "processor/TrackDecoder.h"
#include "processor/TrackTransfer.h"
#include "platform/WorkQueue.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace vexlo
{

/** Plays the page's reference track in sync with the host.

    Loading fetches the track into a disk cache (unless it is there already) on a pool thread,
    has the track decoder's process decode it into a file of the player's own form (see
    TrackDecoder), and opens that as a buffered reader: no byte of a download is parsed in the
    host's process. Prefetching only fetches into the cache. The audio thread renders the
    track at the host's play-head time, resampled to the host rate, and never waits for the lock
    that guards the reader: a block in which the reader is being replaced is silent.

    load, prefetch and unload run on the message thread; prepare and render on the host's threads.
*/
class ReferenceTrackPlayer
{
public:
    explicit ReferenceTrackPlayer (SharedPlaybackState* sharedState);
    ~ReferenceTrackPlayer();

    /** Requests a track; the outcome shows only through `state`. Never waits for a transfer: the
        transfer of a load it supersedes is cancelled, unless that one fetches the same URL into
        the same file. While the host renders offline it may wait for the render's read of the
        track, which is bounded (offlineReadTimeoutMs).
    */
    void load (const juce::String& url, const juce::String& cacheKey);

    /** Fetches a track into the cache for later, without touching the current one. */
    void prefetch (const juce::String& url, const juce::String& cacheKey);

    /** Drops the current track and cancels its transfer. `state` keeps its value, unless a load
        was still under way: then it goes back to idle, as no track is coming.
    */
    void unload();

    /** Sizes the work buffer for the host's block size; never runs beside render. */
    void prepare (double sampleRate, int samplesPerBlock);

    /** Overwrites the host block (one or two channels) with the track at the host time, or with
        silence. In real time a read waits at most 1 ms for the buffered reader, and what is not
        there yet is silent; an offline render (the host bouncing faster or slower than real
        time) waits up to offlineReadTimeoutMs, so the bounce holds the whole track.
    */
    void render (juce::AudioBuffer<float>& buffer, double hostTimeSeconds, bool playing, bool offline = false) noexcept;

    /** The loudest sample that render puts out, +3 dBFS; a sample that is not a number comes out
        as silence. Lossy decoders and the resampler give real tracks mastered up to full scale
        peaks a little over it (up to about +2 dB in loud masters), which pass unchanged; anything
        louder cannot come from a real track, and is held at this level. The host's converter clips
        at full scale in any case.
    */
    static constexpr float maxOutputLevel = 1.4125375f;

    /** The longest an offline render waits for the reader's data in one read. */
    static constexpr int offlineReadTimeoutMs = 2000;

    /** True once the reader of the current track is installed. */
    bool isReady() const noexcept { return ready.load(); }

private:
    void downloadAndOpen (const juce::String& url, const juce::String& cacheKey, uint64_t generation,
                          TransferCancel& transfer);
    void prefetchToCache (const juce::String& url, const juce::String& cacheKey);

    /** Moves a finished download into place; true when the cache file is there afterwards. */
    static bool placeInCache (const juce::File& temporary, const juce::File& target);

    /** Installs a reader and marks it ready, unless a newer load or an unload came in meanwhile. */
    void install (std::unique_ptr<juce::BufferingAudioReader> newReader, uint64_t generation);
    void publishDuration();

    /** Ends the current load: later results of running load jobs are dropped, the reader is deleted. */
    uint64_t supersedeCurrentLoad();

    /** Sets `state` on behalf of a load job, only while that job's load is still the current one. */
    bool setStateIfCurrent (uint64_t generation, AudioState newState);

    /** The download as the server gave it. */
    juce::File getCacheFile (const juce::String& url, const juce::String& cacheKey) const;

    /** The track decoded into the player's own form (see CanonicalTrack), the only file played. */
    juce::File getDecodedFile (const juce::String& url, const juce::String& cacheKey) const;

    /** Decodes the download in the decoder's process and opens the result. */
    static DecodeResult decodeIntoCache (const juce::File& download, const juce::File& decoded, TransferCancel& stop,
                                         std::unique_ptr<juce::AudioFormatReader>& fileReader);

    SharedPlaybackState* sharedState;
    juce::CriticalSection playerLock;
    juce::TimeSliceThread bufferingThread { "VexloAudioBuffering" };
    std::unique_ptr<juce::BufferingAudioReader> reader; // replaced and deleted under playerLock
    std::atomic<bool> ready { false };

public:
    /** The load state shown to the page, an AudioState value; read directly by the editor. */
    std::atomic<int> state { static_cast<int> (AudioState::idle) };

private:
    // Load jobs that were superseded must not touch the reader, the duration, ready or state:
    // each load takes a new generation, and a job's results count only while its own is current.
    juce::CriticalSection loadLock; // taken before playerLock and trackLock, never inside them
    uint64_t loadGeneration = 0;    // guarded by loadLock

    // The transfer of the current load's job, guarded by loadLock. A newer load of the same URL
    // into the same file shares it; any other load or an unload cancels it.
    std::shared_ptr<TransferCancel> loadTransfer;

    TransferCancel prefetchTransfers; // cancelled by the destructor only

    // Rendering state, touched only by prepare and render.
    double hostSampleRate = 44100.0;
    int blockSize = 0;
    juce::AudioBuffer<float> workBuffer;
    juce::LagrangeInterpolator interpolators[2];
    double readPosition = 0.0;
    double lastHostTime = -1.0;
    bool synced = false;

    WorkQueue loadPool { "VexloAudioDownload" };
    WorkQueue prefetchPool { "VexloAudioPrefetch" };
    juce::String currentUrl; // message thread only
    juce::String currentKey; // message thread only
    juce::File cacheDir;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReferenceTrackPlayer)
};

} // namespace vexlo
