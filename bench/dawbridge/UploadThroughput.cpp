// PUT throughput of one 64 MiB block to the loopback S3 store: the worker's upload task beside
// curl's own upload of the same file to the same kind of address, in alternating rounds.
//
//   vexlo_bench_dawbridge [rounds]
//
// Prints each round and the medians in MiB/s, and the ratio of the task's median to curl's.
// Each task round also measures the process's peak resident memory above its level before the
// upload (the kernel's high-water mark, reset before each round): the task streams the block
// from the file, so that is far below one block.

#include "common/FakeDawAdapter.h"
#include "S3Store.h"

#include "daw/DawBridge.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{

constexpr juce::int64 blockSize = 64 * 1024 * 1024;


double mibPerSecond (double milliseconds)
{
    return (static_cast<double> (blockSize) / (1024.0 * 1024.0)) / (milliseconds / 1000.0);
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

/** A line of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when missing. */
long statusKiB (const std::string& name)
{
    std::ifstream status ("/proc/self/status");

    for (std::string line; std::getline (status, line);)
        if (line.rfind (name + ":", 0) == 0)
            return std::stol (line.substr (name.size() + 1));

    return -1;
}

/** Sets the peak resident memory back to the current level (Linux 4.0 and later). */
bool resetPeakMemory()
{
    std::ofstream clear ("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool> (clear.flush());
}

/** One PUT through the bridge's upload task; its time in ms, or a negative value on failure. */
double uploadWithTask (vexlo::DawBridge& bridge, const juce::File& file, const juce::String& url)
{
    juce::WaitableEvent done;
    juce::var reply;

    const auto started = juce::Time::getMillisecondCounterHiRes();
    bridge.uploadBlock (file.getFullPathName(), 0, blockSize, url, 1, 0, blockSize,
                        [&] (juce::var r) { reply = r; done.signal(); });
    done.wait (-1);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;

    return static_cast<bool> (reply["ok"]) ? elapsed : -1.0;
}

/** The same PUT by curl; its time in ms, or a negative value on failure. */
double uploadWithCurl (const juce::File& file, const juce::String& url)
{
    juce::ChildProcess curl;
    const juce::StringArray command { "curl", "--silent", "--show-error", "--fail", "--output", "/dev/null",
                                      "--header", "Content-Type: application/octet-stream",
                                      "--upload-file", file.getFullPathName(), url };

    const auto started = juce::Time::getMillisecondCounterHiRes();

    if (! curl.start (command, 0))
        return -1.0;

    curl.waitForProcessToFinish (-1);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;

    return curl.getExitCode() == 0 ? elapsed : -1.0;
}

} // namespace

int main (int argc, char** argv)
{
    const auto rounds = argc > 1 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 5;

    vexlo::test::S3Store store;

    if (! store.isRunning())
    {
        std::fprintf (stderr, "the S3 store did not start (node and tests/dawbridge/node_modules needed)\n");
        return 1;
    }

    const auto uploadId = store.createMultipartUpload ("bench/block.bin");
    const auto url = store.partUrl ("bench/block.bin", uploadId, 1);

    juce::TemporaryFile temporary (".bin");
    const auto file = temporary.getFile();

    {
        juce::FileOutputStream out (file);
        juce::HeapBlock<char> chunk (1 << 20);
        juce::Random random (42);

        for (juce::int64 written = 0; written < blockSize; written += 1 << 20)
        {
            random.fillBitsRandomly (chunk.get(), 1 << 20);
            out.write (chunk.get(), 1 << 20);
        }
    }

    vexlo::SharedPlaybackState state;
    vexlo::DawBridge bridge (state, std::make_unique<vexlo::test::FakeDawAdapter>());

    // One untimed round of each warms the page cache, the store and the connection code.
    uploadWithTask (bridge, file, url);
    uploadWithCurl (file, url);

    std::vector<double> taskTimes, curlTimes;
    long mostAboveIdleKiB = 0;
    const auto canMeasureMemory = resetPeakMemory();

    for (int round = 1; round <= rounds; ++round)
    {
        resetPeakMemory();
        const auto idleKiB = statusKiB ("VmRSS");
        const auto task = uploadWithTask (bridge, file, url);
        const auto aboveIdleKiB = statusKiB ("VmHWM") - idleKiB;
        mostAboveIdleKiB = std::max (mostAboveIdleKiB, aboveIdleKiB);

        const auto curl = uploadWithCurl (file, url);

        if (task < 0.0 || curl < 0.0)
        {
            std::fprintf (stderr, "round %d: an upload failed (task %.1f ms, curl %.1f ms)\n", round, task, curl);
            return 1;
        }

        taskTimes.push_back (task);
        curlTimes.push_back (curl);
        std::printf ("round %d: upload task %7.1f MiB/s (%6.1f ms, peak memory %+ld KiB over idle)   curl -T %7.1f MiB/s (%6.1f ms)\n",
                     round, mibPerSecond (task), task, aboveIdleKiB, mibPerSecond (curl), curl);
    }

    const auto taskRate = mibPerSecond (median (taskTimes));
    const auto curlRate = mibPerSecond (median (curlTimes));

    std::printf ("median: upload task %.1f MiB/s, curl -T %.1f MiB/s, ratio %.3f (target at least 0.9)\n",
                 taskRate, curlRate, taskRate / curlRate);

    if (canMeasureMemory)
        std::printf ("peak resident memory of the process above its idle level during an upload: at most %ld KiB "
                     "(%.3f of the %lld KiB block)\n",
                     mostAboveIdleKiB, (double) mostAboveIdleKiB / (double) (blockSize / 1024), (long long) (blockSize / 1024));
    else
        std::printf ("peak resident memory not measured: /proc/self/clear_refs cannot be written here\n");

    bridge.stop();
    return 0;
}
