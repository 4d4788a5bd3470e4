// Download of a reference track into the audio cache: a WAV of about 42 MB and a 5-minute MP3
// served by nginx on loopback, fetched in alternating rounds by the player (from load until the
// track is ready, a cache miss every time: the download and its decoding in the track decoder's
// process), by the transfer alone (the player's fetch into a file), and by `curl -o` into a file
// on the same disk; then the same track loaded again (a cache hit, the decoded file opened).
//
//   vexlo_bench_downloads [rounds]
//
// Prints each round and the medians in MB/s of the downloaded file, the ratios of the player's
// and the transfer's medians to curl's, the cache hit's median time to ready and the size of the
// decoded file. Needs Debian's nginx (/usr/sbin/nginx), curl and lame.

#include "processor/AudioCache.h"
#include "processor/ReferenceTrackPlayer.h"
#include "processor/TrackTransfer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

// Sorts a copy and takes the element at index size / 2, so with an even count it is the upper of
// the two middle values: for 4 times, index 2. main clamps rounds to at least 1, so each vector
// passed here holds at least one time.
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds as a high-resolution double; only differences between two calls are used, as
// elapsed times.
double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** nginx in the foreground on a free loopback port, serving one folder under /files/. */
class Nginx
{
public:
    // Asks the kernel for a free port, writes a config for it, starts nginx and probes the port
    // until it answers. A failed attempt kills nginx and tries again with a new port, up to 5
    // times; port stays 0 if none succeeds.
    Nginx (const juce::File& root, const juce::File& work)
    {
        work.createDirectory();

        for (int attempt = 0; attempt < 5 && port == 0; ++attempt)
        {
            int candidate = 0;
            {
                // The listener is closed at the end of this block so that nginx can bind the port;
                // if another process takes it in between, the attempt fails and the loop tries
                // again.
                juce::StreamingSocket socket;
                socket.createListener (0, "127.0.0.1");
                candidate = socket.getBoundPort();
            }

            const auto w = work.getFullPathName();
            const auto config = work.getChildFile ("nginx.conf");
            // With daemon off and master_process off, nginx stays a single foreground process that
            // process can kill. The pid file, logs and temp paths all live under work. The alias
            // maps /files/track.wav to root/track.wav.
            config.replaceWithText ("daemon off;\nmaster_process off;\nworker_processes 1;\npid " + w + "/nginx.pid;\n"
                                    "error_log " + w + "/error.log;\nevents { worker_connections 64; }\n"
                                    "http {\n  access_log off;\n  client_body_temp_path " + w + "/body;\n"
                                    "  proxy_temp_path " + w + "/proxy;\n  fastcgi_temp_path " + w + "/fastcgi;\n"
                                    "  uwsgi_temp_path " + w + "/uwsgi;\n  scgi_temp_path " + w + "/scgi;\n"
                                    "  default_type application/octet-stream;\n  sendfile on;\n"
                                    "  server {\n    listen 127.0.0.1:" + juce::String (candidate) + ";\n"
                                    "    location /files/ { alias " + root.getFullPathName() + "/; }\n  }\n}\n");

            // -p makes work the prefix and -e sends the startup error log there as well; a failed
            // start moves on to the next attempt.
            if (! process.start (juce::StringArray { "/usr/sbin/nginx", "-p", w, "-c", config.getFullPathName(),
                                                     "-e", work.getChildFile ("error.log").getFullPathName() }, 0))
                continue;

            // Stops early if nginx exits; otherwise up to 250 probes, each a connect of at most
            // 100 ms followed by a 20 ms pause.
            for (int i = 0; i < 250 && process.isRunning(); ++i)
            {
                juce::StreamingSocket probe;

                if (probe.connect ("127.0.0.1", candidate, 100))
                {
                    port = candidate;
                    break;
                }

                juce::Thread::sleep (20);
            }

            // Kills a nginx that never answered before the next attempt starts another.
            if (port == 0)
                process.kill();
        }
    }

    // Waits up to 5 s for nginx to exit, so that main deletes the scratch folder only after the
    // server is gone.
    ~Nginx()
    {
        process.kill();
        process.waitForProcessToFinish (5000);
    }

    // 0 means nginx did not start.
    int getPort() const noexcept { return port; }

private:
    juce::ChildProcess process;
    int port = 0;
};

// Stereo 16-bit noise at 44.1 kHz with a fixed seed. For 238 s that is 10,495,800 frames × 4 bytes
// = 41,983,200 bytes of audio, the WAV of about 42 MB.
bool writeTrack (const juce::File& file, double seconds)
{
    constexpr double rate = 44100.0;
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0));

    if (writer == nullptr)
        return false;

    // The writer now owns the stream; releasing only after a writer exists keeps the unique_ptr
    // responsible for deleting it when createWriterFor fails.
    stream.release();

    juce::AudioBuffer<float> buffer (2, 65536);
    juce::Random random (7);

    // The last block is cut to total - done: 10,495,800 frames are 160 full blocks of 65536 and
    // one of 10,040.
    for (juce::int64 done = 0, total = (juce::int64) (seconds * rate); done < total; done += buffer.getNumSamples())
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, (int) juce::jmin<juce::int64> (buffer.getNumSamples(), total - done)))
            return false;
    }

    return true;
}

/** From load until the player is ready; negative on failure. */
double loadWithPlayer (vexlo::ReferenceTrackPlayer& player, const juce::String& url, const juce::String& key)
{
    // Polls with yield rather than sleep, so the measured time is not rounded up by a sleep
    // interval. A state whose value lies past ready also ends the wait, and counts as failure.
    const auto started = now();
    player.load (url, key);

    while (player.state.load() < (int) vexlo::AudioState::ready)
    {
        if (now() - started > 60000.0)
            return -1.0;

        juce::Thread::yield();
    }

    const auto elapsed = now() - started;
    return player.state.load() == (int) vexlo::AudioState::ready ? elapsed : -1.0;
}

// A fresh cancel token that is never set; only a complete transfer yields a time.
double fetchAlone (const juce::String& url, const juce::File& target)
{
    vexlo::TransferCancel cancel;
    const auto started = now();
    const auto result = vexlo::fetchToFile (url, target, cancel);
    const auto elapsed = now() - started;
    return result == vexlo::TransferResult::complete ? elapsed : -1.0;
}

// The time includes starting the curl process; --fail turns an HTTP error into a nonzero exit and
// so a failure.
double fetchWithCurl (const juce::String& url, const juce::File& target)
{
    juce::ChildProcess curl;
    const auto started = now();

    if (! curl.start (juce::StringArray { "curl", "--silent", "--show-error", "--fail", "--output", target.getFullPathName(), url }, 0))
        return -1.0;

    curl.waitForProcessToFinish (-1);
    const auto elapsed = now() - started;
    return curl.getExitCode() == 0 ? elapsed : -1.0;
}

// Encodes a noise WAV at 160 kbit/s, so 300 s give about 300 × 160,000 / 8 = 6,000,000 bytes. The
// input WAV is deleted whether or not lame succeeds; only its exit code decides the result.
bool writeMp3 (const juce::File& file, const juce::File& input, double seconds)
{
    if (! writeTrack (input, seconds))
        return false;

    juce::ChildProcess lame;

    if (! lame.start (juce::StringArray { "lame", "--quiet", "-b", "160", input.getFullPathName(), file.getFullPathName() }, 0))
        return false;

    lame.waitForProcessToFinish (-1);
    input.deleteFile();
    return lame.getExitCode() == 0;
}

// Each round runs the four measurements in a fixed order: a player load, a second load with the
// same key, the player's transfer alone, then curl. Returns 1 at the first failed round, else 0.
int benchTrack (vexlo::ReferenceTrackPlayer& player, const juce::File& track, const juce::String& url, const juce::File& out, int rounds)
{
    // Decimal megabytes: 41,983,244 bytes are 41.98 MB, and a 200 ms load of them gives 209.9
    // MB/s.
    const auto megabytes = (double) track.getSize() / 1.0e6;
    const auto mbPerSecond = [megabytes] (double ms) { return megabytes / (ms / 1000.0); };
    const auto cache = vexlo::AudioCache::getFolder();

    std::vector<double> playerTimes, fetchTimes, curlTimes, hitTimes;
    juce::int64 decodedBytes = 0;

    std::printf ("%s, %.1f MB\n", track.getFileName().toRawUTF8(), megabytes);

    // The first round of each warms the page cache and the server; it is not counted.
    for (int round = 0; round <= rounds; ++round)
    {
        // The round number in the key makes the first load of each round a cache miss; the second
        // load, with the same key, is the hit.
        const auto key = "bench-" + track.getFileNameWithoutExtension() + "-" + juce::String (round);
        const auto fetched = out.getChildFile ("fetched.bin");
        const auto curled = out.getChildFile ("curled.bin");
        const auto decoded = cache.getChildFile (key + vexlo::AudioCache::decodedExtension);

        const auto byPlayer = loadWithPlayer (player, url, key);
        // Unloading between the loads makes the second load go through the cache rather than reuse
        // the loaded track.
        player.unload();
        const auto byHit = loadWithPlayer (player, url, key);
        player.unload();
        const auto byFetch = fetchAlone (url, fetched);
        const auto byCurl = fetchWithCurl (url, curled);

        // The transfer's file, curl's file and the cache's .bin under this key must all equal the
        // served track byte for byte.
        const auto identical = fetched.hasIdenticalContentTo (track) && curled.hasIdenticalContentTo (track)
                            && cache.getChildFile (key + ".bin").hasIdenticalContentTo (track);
        // Only the last round's decoded size is reported.
        decodedBytes = decoded.getSize();

        // The files are removed before the failure check, so that the next round misses again and
        // a failed round leaves none behind.
        cache.getChildFile (key + ".bin").deleteFile();
        decoded.deleteFile();
        fetched.deleteFile();
        curled.deleteFile();

        if (byPlayer < 0.0 || byHit < 0.0 || byFetch < 0.0 || byCurl < 0.0 || ! identical)
        {
            std::fprintf (stderr, "round %d failed (player %.1f ms, hit %.1f ms, transfer %.1f ms, curl %.1f ms, files %s)\n",
                          round, byPlayer, byHit, byFetch, byCurl, identical ? "identical" : "differ");
            return 1;
        }

        // The warm-up round is checked like the others but not counted.
        if (round == 0)
            continue;

        playerTimes.push_back (byPlayer);
        hitTimes.push_back (byHit);
        fetchTimes.push_back (byFetch);
        curlTimes.push_back (byCurl);
        std::printf ("round %d: player to ready %7.1f MB/s (%6.1f ms)   transfer %7.1f MB/s (%6.1f ms)   curl -o %7.1f MB/s (%6.1f ms)   cache hit %5.1f ms\n",
                     round, mbPerSecond (byPlayer), byPlayer, mbPerSecond (byFetch), byFetch, mbPerSecond (byCurl), byCurl, byHit);
    }

    const auto playerRate = mbPerSecond (median (playerTimes));
    const auto fetchRate = mbPerSecond (median (fetchTimes));
    const auto curlRate = mbPerSecond (median (curlTimes));

    std::printf ("median over %d rounds of %s: player to ready %.1f MB/s (%.1f ms), transfer %.1f MB/s, curl -o %.1f MB/s (%.1f ms), cache hit to ready %.1f ms\n",
                 rounds, track.getFileName().toRawUTF8(), playerRate, median (playerTimes), fetchRate, curlRate, median (curlTimes), median (hitTimes));
    std::printf ("ratio to curl -o: player %.3f, transfer %.3f; decoded file %.1f MB\n\n",
                 playerRate / curlRate, fetchRate / curlRate, (double) decodedBytes / 1.0e6);
    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    // A missing argument gives 7 rounds; an argument that is not a number parses to 0 and is
    // raised to 1.
    const auto rounds = argc > 1 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 7;

    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("vexlo-download-bench-" + juce::Uuid().toDashedString());
    const auto www = scratch.getChildFile ("www");
    const auto out = scratch.getChildFile ("out");
    www.createDirectory();
    out.createDirectory();
    scratch.getChildFile ("tmp").createDirectory();

    // The player's cache goes into this run's own folder, not the user's cache folder.
    setenv ("TMPDIR", scratch.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
    // Both are set before the player or any AudioCache call below looks up its folder.
    setenv ("XDG_CACHE_HOME", scratch.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);

    const auto track = www.getChildFile ("track.wav");
    const auto mp3 = www.getChildFile ("track.mp3");

    // The 238 s WAV is the file of about 42 MB; the 300 s of noise becomes the 5-minute MP3.
    if (! writeTrack (track, 238.0) || ! writeMp3 (mp3, scratch.getChildFile ("mp3-input.wav"), 300.0))
    {
        std::fprintf (stderr, "could not write the tracks\n");
        return 1;
    }

    // The first nonzero status skips the tracks after it and becomes the exit code.
    int status = 0;
    {
        // Scoped so that nginx is killed before the scratch folder is deleted below.
        Nginx nginx (www, scratch.getChildFile ("nginx"));

        if (nginx.getPort() == 0)
        {
            std::fprintf (stderr, "nginx did not start\n");
            // This return skips the deletion after the block, so it is done here.
            scratch.deleteRecursively();
            return 1;
        }

        vexlo::SharedPlaybackState shared;
        // Declared after nginx, so the player is destroyed before the server is killed.
        vexlo::ReferenceTrackPlayer player (&shared);

        // The WAV is measured first; the MP3 runs only if the WAV's rounds all succeeded.
        for (const auto& file : { track, mp3 })
            if (status == 0)
                status = benchTrack (player, file, "http://127.0.0.1:" + juce::String (nginx.getPort()) + "/files/" + file.getFileName(), out, rounds);
    }

    scratch.deleteRecursively();
    return status;
}
