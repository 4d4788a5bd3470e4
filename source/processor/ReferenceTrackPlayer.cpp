#include "processor/ReferenceTrackPlayer.h"

#include "platform/ThreadStops.h"
#include "processor/AudioCache.h"
#include "processor/CanonicalTrack.h"

#include <cmath>
#include <cstdio>

namespace vexlo
{

namespace
{
    constexpr int samplesToBuffer = 65536;
    constexpr int readTimeoutMs = 1;
    constexpr int minWorkBufferSamples = 1024;
    constexpr int readMargin = 8; // file samples read beyond what a block is expected to consume

    /** The last guard before the host: whatever a file holds, no sample beyond the headroom and
        none that is not a number leaves the player. */
    void limitToHeadroom (float* samples, int numSamples) noexcept
    {
        constexpr auto limit = ReferenceTrackPlayer::maxOutputLevel;

        // Without branches, so that the compiler vectorises it: comparisons with NaN are false,
        // so a NaN passes both limits and is caught by the last line.
        for (int i = 0; i < numSamples; ++i)
        {
            auto sample = samples[i];
            sample = sample < -limit ? -limit : sample;
            sample = sample > limit ? limit : sample;
            samples[i] = sample == sample ? sample : 0.0f;
        }
    }
}

ReferenceTrackPlayer::ReferenceTrackPlayer (SharedPlaybackState* state_)
    : sharedState (state_)
{
    // The folder is made by getFolder when missing; one that cannot be made shows up later as a
    // cache error of each download.
    cacheDir = AudioCache::getFolder();

    bufferingThread.startThread();
}

ReferenceTrackPlayer::~ReferenceTrackPlayer()
{
    // Drop whatever a job still finishes, and cut off running transfers first, so that the
    // waits below end as soon as the jobs see it.
    {
        const juce::ScopedLock sl (loadLock);
        supersedeCurrentLoad();

        if (loadTransfer != nullptr)
            loadTransfer->cancel();
    }

    prefetchTransfers.cancel();

    // Never killed: the jobs end on the cancel above, and with no reader left the buffering
    // thread has nothing to do but leave.
    prefetchPool.stop();
    loadPool.stop();

    ThreadStops::stopAndJoin (bufferingThread);
}

//==============================================================================
namespace
{
    bool isLoading (int state)
    {
        return state == static_cast<int> (AudioState::downloading) || state == static_cast<int> (AudioState::opening);
    }
}

void ReferenceTrackPlayer::load (const juce::String& url, const juce::String& cacheKey)
{
    // With a key, a ready track stays, and so does a load of the same URL still under way; a
    // load that failed (4, 5, 6) is tried again.
    const auto skip = cacheKey.isEmpty() ? (url == currentUrl && ready.load())
                                         : (cacheKey == currentKey && (ready.load() || (url == currentUrl && isLoading (state.load()))));
    if (skip)
        return;

    // Only the current load has a transfer (an unload ends it), so the running one fetches the
    // current URL into the current track's cache file.
    const auto target = getCacheFile (url, cacheKey);
    const auto sameTransfer = url == currentUrl && target == getCacheFile (currentUrl, currentKey);

    currentUrl = url;
    currentKey = cacheKey;
    uint64_t generation = 0;
    std::shared_ptr<TransferCancel> transfer;

    {
        const juce::ScopedLock sl (loadLock);
        generation = supersedeCurrentLoad();

        // The same URL into the same file: let the running transfer place it for the new job.
        if (loadTransfer == nullptr || ! sameTransfer)
        {
            if (loadTransfer != nullptr)
                loadTransfer->cancel();

            loadTransfer = std::make_shared<TransferCancel>();
        }

        transfer = loadTransfer;
        state = static_cast<int> (AudioState::downloading);
    }

    // Queued jobs go; a running one is superseded and ends by itself, so nothing waits for it
    // here. The new job starts on the pool's thread as soon as it is free.
    loadPool.clear();
    loadPool.add ([this, url, cacheKey, generation, transfer]
                  {
                      downloadAndOpen (url, cacheKey, generation, *transfer);
                  });
}

void ReferenceTrackPlayer::prefetch (const juce::String& url, const juce::String& cacheKey)
{
    if (url.isEmpty() || cacheKey.isEmpty() || getCacheFile (url, cacheKey).existsAsFile()
        || getDecodedFile (url, cacheKey).existsAsFile())
        return;

    prefetchPool.add ([this, url, cacheKey] { prefetchToCache (url, cacheKey); });
}

void ReferenceTrackPlayer::unload()
{
    {
        const juce::ScopedLock sl (loadLock);
        supersedeCurrentLoad();

        if (loadTransfer != nullptr)
        {
            loadTransfer->cancel();
            loadTransfer.reset();
        }

        // The load under way will never show its outcome: the page sees that no track is coming.
        if (isLoading (state.load()))
            state = static_cast<int> (AudioState::idle);
    }

    loadPool.clear();

    currentUrl = {};
    currentKey = {};
}

uint64_t ReferenceTrackPlayer::supersedeCurrentLoad()
{
    ready = false;

    {
        const juce::ScopedLock sl (playerLock); // the audio thread renders silence from now on
        reader.reset();
    }

    return ++loadGeneration;
}

bool ReferenceTrackPlayer::setStateIfCurrent (uint64_t generation, AudioState newState)
{
    const juce::ScopedLock sl (loadLock);

    if (generation != loadGeneration)
        return false;

    state = static_cast<int> (newState);
    return true;
}

juce::File ReferenceTrackPlayer::getCacheFile (const juce::String& url, const juce::String& cacheKey) const
{
    return cacheDir.getChildFile (AudioCache::getBaseName (url, cacheKey) + ".bin");
}

juce::File ReferenceTrackPlayer::getDecodedFile (const juce::String& url, const juce::String& cacheKey) const
{
    return cacheDir.getChildFile (AudioCache::getBaseName (url, cacheKey) + AudioCache::decodedExtension);
}

DecodeResult ReferenceTrackPlayer::decodeIntoCache (const juce::File& download, const juce::File& decoded, TransferCancel& stop,
                                                    std::unique_ptr<juce::AudioFormatReader>& fileReader)
{
    // A file that is there but does not pass the reader's checks (cut short, or of another
    // version) is decoded again.
    if (decoded.existsAsFile())
        decoded.deleteFile();

    const auto temporary = AudioCache::makeTemporarySibling (decoded);
    const auto result = TrackDecoder::decode (download, temporary, stop);

    if (result != DecodeResult::decoded)
        return result;

    // Another player that decoded the same track first keeps its file: both are the same.
    if (! placeInCache (temporary, decoded))
        return DecodeResult::outputFailed;

    fileReader = CanonicalTrack::createReader (decoded);
    return fileReader != nullptr ? DecodeResult::decoded : DecodeResult::refused;
}

//==============================================================================
void ReferenceTrackPlayer::downloadAndOpen (const juce::String& url, const juce::String& cacheKey, uint64_t generation,
                                            TransferCancel& transfer)
{
    if (url.isEmpty())
    {
        setStateIfCurrent (generation, AudioState::sourceUnavailable);
        return;
    }

    const auto target = getCacheFile (url, cacheKey);
    const auto decoded = getDecodedFile (url, cacheKey);

    // A track decoded before opens at once, without the network or the decoder; a decoded
    // file that fails the reader's checks is made again from the download.
    if (decoded.existsAsFile())
    {
        if (! setStateIfCurrent (generation, AudioState::opening))
            return;

        if (auto fileReader = CanonicalTrack::createReader (decoded))
        {
            install (std::make_unique<juce::BufferingAudioReader> (fileReader.release(), bufferingThread, samplesToBuffer), generation);
            return;
        }
    }

    if (! target.existsAsFile())
    {
        setStateIfCurrent (generation, AudioState::downloading);

        // A superseded job whose transfer was not cancelled still finishes it: the newer load of
        // the same URL finds the track cached.
        const auto temp = AudioCache::makeTemporarySibling (target);

        switch (fetchToFile (url, temp, transfer))
        {
            case TransferResult::complete:
                break;

            case TransferResult::sourceUnavailable:
                setStateIfCurrent (generation, AudioState::sourceUnavailable);
                return;

            case TransferResult::fileError:
                setStateIfCurrent (generation, AudioState::cacheError);
                return;

            case TransferResult::cancelled:
                return;
        }

        if (! placeInCache (temp, target))
        {
            setStateIfCurrent (generation, AudioState::cacheError);
            return;
        }
    }

    if (! setStateIfCurrent (generation, AudioState::opening))
        return;

    std::unique_ptr<juce::AudioFormatReader> fileReader;

    switch (decodeIntoCache (target, decoded, transfer, fileReader))
    {
        case DecodeResult::decoded:
            break;

        case DecodeResult::inputUnreadable:
        case DecodeResult::outputFailed:
            setStateIfCurrent (generation, AudioState::cacheError);
            return;

        case DecodeResult::refused:
            // Whatever the server gave instead of the track (an error or sign-in page, a file
            // no decoder survives) must not stay cached: the next load fetches it again.
            target.deleteFile();
            setStateIfCurrent (generation, AudioState::unsupportedFormat);
            return;

        case DecodeResult::cancelled:
            return;
    }

    // Its read time-out is set by each render, which knows whether the host renders offline.
    auto buffered = std::make_unique<juce::BufferingAudioReader> (fileReader.release(), bufferingThread, samplesToBuffer);

    install (std::move (buffered), generation);
}

void ReferenceTrackPlayer::install (std::unique_ptr<juce::BufferingAudioReader> newReader, uint64_t generation)
{
    const juce::ScopedLock sl (loadLock);

    if (generation != loadGeneration)
        return; // superseded: the unused reader goes with newReader

    {
        const juce::ScopedLock pl (playerLock);
        reader = std::move (newReader);
    }

    publishDuration();

    ready = true;
    state = static_cast<int> (AudioState::ready);
}

void ReferenceTrackPlayer::publishDuration()
{
    // Runs under loadLock, which every replacement of the reader holds too, so the reader read
    // here stays the one just installed while the duration is published.
    juce::int64 length = 0;
    double fileRate = 0.0;
    {
        const juce::ScopedLock sl (playerLock);

        if (reader == nullptr)
            return;

        length = reader->lengthInSamples;
        fileRate = reader->sampleRate;
    }

    if (length <= 0 || fileRate <= 0.0)
        return;

    const juce::ScopedLock sl (sharedState->trackLock);
    sharedState->trackDurationSeconds = static_cast<double> (length) / fileRate;
}

void ReferenceTrackPlayer::prefetchToCache (const juce::String& url, const juce::String& cacheKey)
{
    if (url.isEmpty() || cacheKey.isEmpty())
        return;

    const auto target = getCacheFile (url, cacheKey);

    if (target.existsAsFile() || getDecodedFile (url, cacheKey).existsAsFile())
        return;

    const auto temp = AudioCache::makeTemporarySibling (target);

    if (fetchToFile (url, temp, prefetchTransfers) == TransferResult::complete)
        placeInCache (temp, target);
}

bool ReferenceTrackPlayer::placeInCache (const juce::File& temporary, const juce::File& target)
{
    // Cache files only ever appear whole (by a rename), so one that is there is complete: a
    // load, a prefetch or another player got there first, and its file is kept. Replacing it
    // would take it away for a moment from a player about to open it.
    if (! target.existsAsFile())
    {
        // rename() replaces atomically where a file appeared meanwhile (JUCE's moveFileTo would
        // delete it first).
        if (std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            return true;
    }

    temporary.deleteFile();
    return target.existsAsFile();
}

//==============================================================================
void ReferenceTrackPlayer::prepare (double sampleRate, int samplesPerBlock)
{
    hostSampleRate = sampleRate;
    blockSize = samplesPerBlock;

    auto size = 8 * blockSize;

    if (size < minWorkBufferSamples)
        size = minWorkBufferSamples;

    if (size != workBuffer.getNumSamples() || workBuffer.getNumChannels() != 2)
        workBuffer.setSize (2, size, false, true, true);

    for (auto& interpolator : interpolators)
        interpolator.reset();
}

void ReferenceTrackPlayer::render (juce::AudioBuffer<float>& buffer, double hostTimeSeconds, bool playing, bool offline) noexcept
{
    const auto numFrames = buffer.getNumSamples();

    if (! playing)
    {
        buffer.clear();
        synced = false;
        lastHostTime = -1.0;
        return;
    }

    const juce::ScopedTryLock sl (playerLock);

    if (! sl.isLocked() || reader == nullptr)
    {
        buffer.clear();
        synced = false;
        return;
    }

    // Offline, nobody listens while the host waits, and a gap would stay in the bounce for good.
    reader->setReadTimeout (offline ? offlineReadTimeoutMs : readTimeoutMs);

    const auto fileRate = reader->sampleRate;
    const auto length = reader->lengthInSamples;
    const auto ratio = fileRate / hostSampleRate;

    const auto expectedTime = lastHostTime + numFrames / hostSampleRate;

    if (! synced || std::abs (hostTimeSeconds - expectedTime) > 2.0 / hostSampleRate)
    {
        readPosition = fileRate * hostTimeSeconds;

        for (auto& interpolator : interpolators)
            interpolator.reset();

        synced = true;
    }

    lastHostTime = hostTimeSeconds;

    if (readPosition < 0.0 || readPosition >= static_cast<double> (length))
    {
        buffer.clear();
        synced = false;
        return;
    }

    const auto numChannels = juce::jmin (buffer.getNumChannels(), 2);
    const auto workLength = workBuffer.getNumSamples();

    // Host frames that one read of the work buffer can feed. A block that needs more file
    // samples than the buffer holds (a very high file rate, or a block longer than announced)
    // is rendered in several reads, so the interpolators never run past what was read.
    const auto framesPerRead = ratio > 0.0 ? static_cast<int> (std::floor ((workLength - readMargin) / ratio))
                                           : numFrames;

    for (int done = 0; done < numFrames;)
    {
        const auto frames = juce::jmin (numFrames - done, framesPerRead);
        const auto start = static_cast<juce::int64> (std::floor (readPosition));
        auto count = frames > 0 ? juce::jmin (static_cast<int> (std::ceil (frames * ratio)) + readMargin, workLength) : 0;

        if (start + count > length)
            count = static_cast<int> (length - start);

        if (count <= 0)
        {
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                buffer.clear (channel, done, numFrames - done);

            synced = false;
            return;
        }

        workBuffer.clear (0, count);
        reader->read (&workBuffer, 0, count, start, true, true);

        if (numChannels == 1)
        {
            workBuffer.applyGain (0, 0, count, 0.5f);
            workBuffer.addFrom (0, 0, workBuffer, 1, 0, count, 0.5f);
        }

        // Reads end at the file's end: beyond `count` the interpolators are fed silence, not
        // whatever earlier blocks left in the work buffer.
        int consumed = 0;

        for (int channel = 0; channel < numChannels; ++channel)
            consumed = juce::jmax (consumed, interpolators[channel].process (ratio,
                                                                             workBuffer.getReadPointer (channel),
                                                                             buffer.getWritePointer (channel, done),
                                                                             frames,
                                                                             count,
                                                                             0));

        for (int channel = 0; channel < numChannels; ++channel)
            limitToHeadroom (buffer.getWritePointer (channel, done), frames);

        readPosition = static_cast<double> (start + consumed);
        done += frames;
    }
}

} // namespace vexlo
