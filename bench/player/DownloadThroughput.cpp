// Download of a reference track into the audio cache: a WAV of about 42 MB served by nginx on
// loopback, fetched in alternating rounds by the player (from load until the track is ready, a
// cache miss every time), by the transfer alone (the player's fetch into a file), and by
// `curl -o` into a file on the same disk.
//
//   vexlo_bench_downloads [rounds]
//
// Prints each round and the medians in MB/s, and the ratios of the player's and the transfer's
// medians to curl's. Needs Debian's nginx (/usr/sbin/nginx) and curl.

#include "processor/AudioCache.h"
#include "processor/ReferenceTrackPlayer.h"
#include "processor/TrackTransfer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** nginx in the foreground on a free loopback port, serving one folder under /files/. */
class Nginx
{
public:
    Nginx (const juce::File& root, const juce::File& work)
    {
        work.createDirectory();

        for (int attempt = 0; attempt < 5 && port == 0; ++attempt)
        {
            int candidate = 0;
            {
                juce::StreamingSocket socket;
                socket.createListener (0, "127.0.0.1");
                candidate = socket.getBoundPort();
            }

            const auto w = work.getFullPathName();
            const auto config = work.getChildFile ("nginx.conf");
            config.replaceWithText ("daemon off;\nmaster_process off;\nworker_processes 1;\npid " + w + "/nginx.pid;\n"
                                    "error_log " + w + "/error.log;\nevents { worker_connections 64; }\n"
                                    "http {\n  access_log off;\n  client_body_temp_path " + w + "/body;\n"
                                    "  proxy_temp_path " + w + "/proxy;\n  fastcgi_temp_path " + w + "/fastcgi;\n"
                                    "  uwsgi_temp_path " + w + "/uwsgi;\n  scgi_temp_path " + w + "/scgi;\n"
                                    "  default_type application/octet-stream;\n  sendfile on;\n"
                                    "  server {\n    listen 127.0.0.1:" + juce::String (candidate) + ";\n"
                                    "    location /files/ { alias " + root.getFullPathName() + "/; }\n  }\n}\n");

            if (! process.start (juce::StringArray { "/usr/sbin/nginx", "-p", w, "-c", config.getFullPathName(),
                                                     "-e", work.getChildFile ("error.log").getFullPathName() }, 0))
                continue;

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

            if (port == 0)
                process.kill();
        }
    }

    ~Nginx()
    {
        process.kill();
        process.waitForProcessToFinish (5000);
    }

    int getPort() const noexcept { return port; }

private:
    juce::ChildProcess process;
    int port = 0;
};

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

    stream.release();

    juce::AudioBuffer<float> buffer (2, 65536);
    juce::Random random (7);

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

double fetchAlone (const juce::String& url, const juce::File& target)
{
    vexlo::TransferCancel cancel;
    const auto started = now();
    const auto result = vexlo::fetchToFile (url, target, cancel);
    const auto elapsed = now() - started;
    return result == vexlo::TransferResult::complete ? elapsed : -1.0;
}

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

} // namespace

int main (int argc, char** argv)
{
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
    setenv ("XDG_CACHE_HOME", scratch.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);

    const auto track = www.getChildFile ("track.wav");

    if (! writeTrack (track, 238.0))
    {
        std::fprintf (stderr, "could not write the track\n");
        return 1;
    }

    const auto megabytes = (double) track.getSize() / 1.0e6;
    const auto mbPerSecond = [megabytes] (double ms) { return megabytes / (ms / 1000.0); };

    int status = 0;
    {
        Nginx nginx (www, scratch.getChildFile ("nginx"));

        if (nginx.getPort() == 0)
        {
            std::fprintf (stderr, "nginx did not start\n");
            scratch.deleteRecursively();
            return 1;
        }

        const auto url = "http://127.0.0.1:" + juce::String (nginx.getPort()) + "/files/track.wav";
        vexlo::SharedPlaybackState shared;
        vexlo::ReferenceTrackPlayer player (&shared);
        const auto cache = vexlo::AudioCache::getFolder();

        std::vector<double> playerTimes, fetchTimes, curlTimes;

        // The first round of each warms the page cache and the server; it is not counted.
        for (int round = 0; round <= rounds && status == 0; ++round)
        {
            const auto key = "bench-" + juce::String (round);
            const auto fetched = out.getChildFile ("fetched.bin");
            const auto curled = out.getChildFile ("curled.bin");

            const auto byPlayer = loadWithPlayer (player, url, key);
            player.unload();
            const auto byFetch = fetchAlone (url, fetched);
            const auto byCurl = fetchWithCurl (url, curled);

            const auto identical = fetched.hasIdenticalContentTo (track) && curled.hasIdenticalContentTo (track)
                                && cache.getChildFile (key + ".bin").hasIdenticalContentTo (track);

            cache.getChildFile (key + ".bin").deleteFile();
            fetched.deleteFile();
            curled.deleteFile();

            if (byPlayer < 0.0 || byFetch < 0.0 || byCurl < 0.0 || ! identical)
            {
                std::fprintf (stderr, "round %d failed (player %.1f ms, transfer %.1f ms, curl %.1f ms, files %s)\n",
                              round, byPlayer, byFetch, byCurl, identical ? "identical" : "differ");
                status = 1;
                break;
            }

            if (round == 0)
                continue;

            playerTimes.push_back (byPlayer);
            fetchTimes.push_back (byFetch);
            curlTimes.push_back (byCurl);
            std::printf ("round %d: player to ready %7.1f MB/s (%6.1f ms)   transfer %7.1f MB/s (%6.1f ms)   curl -o %7.1f MB/s (%6.1f ms)\n",
                         round, mbPerSecond (byPlayer), byPlayer, mbPerSecond (byFetch), byFetch, mbPerSecond (byCurl), byCurl);
        }

        if (status == 0)
        {
            const auto playerRate = mbPerSecond (median (playerTimes));
            const auto fetchRate = mbPerSecond (median (fetchTimes));
            const auto curlRate = mbPerSecond (median (curlTimes));

            std::printf ("median over %d rounds of a %.1f MB WAV: player to ready %.1f MB/s, transfer %.1f MB/s, curl -o %.1f MB/s\n",
                         rounds, megabytes, playerRate, fetchRate, curlRate);
            std::printf ("ratio to curl -o: player %.3f, transfer %.3f (target at least 0.9)\n",
                         playerRate / curlRate, fetchRate / curlRate);
        }
    }

    scratch.deleteRecursively();
    return status;
}
