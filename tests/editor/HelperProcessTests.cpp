// The pipe connection to the browser helper, driven with stand-in helpers: cat echoes every
// frame back, sleep never reads nor exits, a shell with a child of its own is killed. And the
// real helper, fed frames it cannot use, straight through its pipe.

#include "common/ChildLauncher.h"
#include "editor/support/ProcessTable.h"
#include "editor/support/TestDisplay.h"
#include "editor/support/TestProcess.h"
#include "platform/PrivateFolder.h"
#include "platform/webview/HelperProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace
{
using namespace vexlo;
using helperframes::FrameType;

struct Received
{
    std::mutex lock;
    std::vector<helperframes::Frame> frames;

    size_t count()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return frames.size();
    }
};

/** True once this process has no child, not even a zombie; looks without reaping. */
bool noChildLeft()
{
    siginfo_t info {};
    return waitid (P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

TEST (HelperProcess, FramesOfAnySizeTravelWholeAndInOrder)
{
    Received received;
    auto helper = std::make_unique<HelperProcess> (juce::File ("/bin/cat"), juce::StringArray(),
                                                   [&] (helperframes::Frame frame)
                                                   {
                                                       const std::lock_guard<std::mutex> guard (received.lock);
                                                       received.frames.push_back (std::move (frame));
                                                   });
    ASSERT_TRUE (helper->isRunning());

    const std::string big (5 * 1024 * 1024, 'x');

    for (int i = 0; i < 100; ++i)
        helper->send (FrameType::pageMessage, std::to_string (i));

    helper->send (FrameType::evaluationResult, big);
    helper->send (FrameType::ready, "last");

    ASSERT_TRUE (test::waitUntil ([&] { return received.count() == 102; }, 20000));

    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (received.frames[(size_t) i].payload, std::to_string (i));

    EXPECT_EQ (received.frames[100].payload.size(), big.size());
    EXPECT_EQ (received.frames[101].type, FrameType::ready);

    // cat ends when its input closes; it is reaped soon after, by a thread of its own.
    helper = nullptr;
    EXPECT_TRUE (test::waitUntil (noChildLeft, 10000));
}

TEST (HelperProcess, AHelperThatIgnoresQuitIsEndedAndReaped)
{
    auto helper = std::make_unique<HelperProcess> (juce::File ("/bin/sleep"), juce::StringArray ("1000"),
                                                   [] (helperframes::Frame) {});
    ASSERT_TRUE (helper->isRunning());

    // More than a pipe holds: the writer must not block the caller.
    for (int i = 0; i < 20; ++i)
        helper->send (FrameType::evaluate, std::string (65536, 'y'));

    // Letting go waits for nothing; the helper is ended and reaped once its time to quit is up.
    const auto pid = helper->getProcessId();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    helper = nullptr;
    const auto letGoMs = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_LT (letGoMs, (double) HelperProcess::quitGraceMs / 2) << "a hang guard: it took " << letGoMs << " ms";
    EXPECT_EQ (kill (pid, 0), 0) << "still within its time to quit";

    EXPECT_TRUE (test::waitUntil (noChildLeft,
                                  HelperProcess::quitGraceMs + 10000))
        << "no child left, not even a zombie";
}

TEST (HelperProcess, AHelperKilledFromOutsideIsEndedWithItsGroupReapedAndReportedOnce)
{
    // The stand-in leads its group with a child of its own, as the real one leads WebKit's.
    std::atomic<int> ends { 0 };
    auto helper = std::make_unique<HelperProcess> (juce::File ("/bin/sh"), juce::StringArray ("-c", "sleep 1000 & exec cat"),
                                                   [] (helperframes::Frame) {}, [&] { ++ends; });
    ASSERT_TRUE (helper->isRunning());
    const auto pid = helper->getProcessId();
    ASSERT_TRUE (test::waitUntil ([pid] { return test::findProcesses (pid, "sleep").size() == 1; }, 10000))
        << "the stand-in's child never started";

    ASSERT_EQ (kill (pid, SIGKILL), 0);
    ASSERT_TRUE (test::waitUntil ([&] { return ends.load() > 0; }, 10000)) << "the end was never reported";
    EXPECT_TRUE (helper->hasEnded());

    // Nothing of its group is left, not even the child it left behind, and nothing is a zombie.
    EXPECT_TRUE (test::waitUntil ([pid] { return kill (-pid, 0) != 0; }, 10000));
    EXPECT_EQ (waitpid (-1, nullptr, WNOHANG), -1) << "no child left, not even a zombie";

    // Frames for it are refused, without a SIGPIPE that would end this process.
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE (helper->send (FrameType::evaluate, std::string (100000, 'z')));

    helper = nullptr;
    EXPECT_EQ (ends.load(), 1);

    // A helper that is told to quit has not "ended" in that sense.
    std::atomic<int> quitEnds { 0 };
    auto quitting = std::make_unique<HelperProcess> (juce::File ("/bin/cat"), juce::StringArray(),
                                                     [] (helperframes::Frame) {}, [&] { ++quitEnds; });
    ASSERT_TRUE (quitting->isRunning());
    quitting = nullptr;
    EXPECT_EQ (quitEnds.load(), 0);

    EXPECT_FALSE (HelperProcess (juce::File ("/nonexistent/helper"), {}, [] (helperframes::Frame) {}).isRunning());
}

TEST (HelperProcess, ConnectionsOnOneFolderShareOneHelperWhichEndsAfterTheLastHasGone)
{
    ASSERT_NE (test::TestDisplay::forThisProcess(), nullptr) << "no X server (Xvfb and openbox are needed)";

    const auto folder = test::uniqueTemporaryFolder ("vexlo-shared-helper").getChildFile ("profile");
    ASSERT_TRUE (makePrivateFolder (folder));
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("vexlo-webview-helper");

    // Three connections at once: each finds none serving the folder and starts a helper; one
    // of those serves, the others find it and leave.
    std::atomic<int> ends { 0 };
    Received received[3];
    std::unique_ptr<HelperProcess> connections[3];

    for (int i = 0; i < 3; ++i)
        connections[i] = HelperProcess::connectToShared (executable, folder,
                                                         [&received, i] (helperframes::Frame frame)
                                                         {
                                                             const std::lock_guard<std::mutex> guard (received[i].lock);
                                                             received[i].frames.push_back (std::move (frame));
                                                         },
                                                         [&] { ++ends; });

    const auto hasResult = [&received] (int i)
    {
        const std::lock_guard<std::mutex> guard (received[i].lock);
        return std::any_of (received[i].frames.begin(), received[i].frames.end(),
                            [] (const helperframes::Frame& frame) { return frame.type == FrameType::evaluationResult && frame.payload == "7\n142"; });
    };

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_TRUE (connections[i]->send (FrameType::evaluate, "7\n6 * 7"));
        EXPECT_TRUE (test::waitUntil ([&] { return hasResult (i); }, 60000)) << "no answer through this connection";
    }

    EXPECT_TRUE (test::waitUntil ([] { return test::findProcesses (getpid(), "vexlo-webview").size() == 1; }, 20000));
    const auto helper = test::findProcesses (getpid(), "vexlo-webview");

    // Letting go waits for nothing; the helper stays while any connection does.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    connections[0] = nullptr;
    connections[1] = nullptr;
    const auto letGoMs = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_LT (letGoMs, 500.0) << "a hang guard";

    juce::Thread::sleep (1000);
    ASSERT_EQ (helper.size(), 1u);
    EXPECT_EQ (kill (helper.front(), 0), 0) << "the helper left while a connection remained";
    EXPECT_TRUE (connections[2]->send (FrameType::evaluate, "8\n6 * 8"));

    connections[2] = nullptr;
    EXPECT_TRUE (test::waitUntil ([] { return test::findProcesses (getpid(), "vexlo-webview").empty()
                                               && test::countZombieChildren ("vexlo-webview") == 0; },
                                  20000))
        << "the helper did not end after the last connection, or was not reaped";
    EXPECT_EQ (ends.load(), 0);
    folder.getParentDirectory().deleteRecursively();
}

TEST (HelperProcess, TheRealHelperPassesOverFramesItCannotUseAndKeepsAnswering)
{
    ASSERT_NE (test::TestDisplay::forThisProcess(), nullptr) << "no X server (Xvfb and openbox are needed)";

    int toHelper[2], fromHelper[2];
    ASSERT_EQ (pipe2 (toHelper, O_CLOEXEC), 0);
    ASSERT_EQ (pipe2 (fromHelper, O_CLOEXEC), 0);

    const auto path = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                          .getSiblingFile ("vexlo-webview-helper").getFullPathName().toStdString();

    test::StandardStreams streams;
    streams.input = toHelper[0];
    streams.output = fromHelper[1];
    const auto pid = test::launchWithParentDeath (path, { path }, nullptr, streams, SIGTERM);
    close (toHelper[0]);
    close (fromHelper[1]);

    // However the test leaves, the helper is ended by its pid and the test's pipe ends closed.
    struct Ending
    {
        pid_t pid;
        int toHelper, fromHelper;

        ~Ending()
        {
            int status = 0;

            if (pid > 0 && waitpid (pid, &status, WNOHANG) == 0)
            {
                kill (pid, SIGKILL);
                waitpid (pid, &status, 0);
            }

            for (const auto fd : { toHelper, fromHelper })
                if (fd >= 0)
                    close (fd);
        }
    };

    Ending ending { pid, toHelper[1], fromHelper[0] };
    ASSERT_GT (pid, 0);

    helperframes::FrameReader reader;

    // The next frame of the type, or nothing once the helper has been silent for too long.
    const auto waitFor = [&] (FrameType type) -> std::optional<helperframes::Frame>
    {
        for (;;)
        {
            while (auto frame = reader.next())
                if (frame->type == type)
                    return frame;

            pollfd readable { fromHelper[0], POLLIN, 0 };
            char buffer[65536];

            if (poll (&readable, 1, 30000) <= 0)
                return std::nullopt;

            const auto count = read (fromHelper[0], buffer, sizeof (buffer));

            if (count <= 0)
                return std::nullopt;

            reader.append (buffer, (size_t) count);
        }
    };

    const auto writeAll = [&] (const std::string& octets)
    {
        for (size_t written = 0; written < octets.size();)
        {
            const auto count = write (toHelper[1], octets.data() + written, octets.size() - written);
            ASSERT_GT (count, 0);
            written += (size_t) count;
        }
    };

    ASSERT_TRUE (waitFor (FrameType::ready).has_value());

    // A frame of a kind the helper does not know, commands without the parts they need, and a
    // frame longer than any may be, octets and all.
    std::string stream;
    stream.push_back (static_cast<char> (99));
    stream += std::string ("\x04\0\0\0junk", 8);
    helperframes::appendFrame (stream, FrameType::evaluate, "no separator");
    helperframes::appendFrame (stream, FrameType::answer, "no separator");
    writeAll (stream);

    const uint32_t tooLong = helperframes::maximumPayloadSize + 1;
    std::string header { static_cast<char> (FrameType::evaluate) };

    for (int shift = 0; shift < 32; shift += 8)
        header.push_back (static_cast<char> ((tooLong >> shift) & 0xffu));

    writeAll (header);
    const std::string chunk (1 << 20, 'q');

    for (uint32_t left = tooLong; left > 0;)
    {
        const auto size = std::min<uint32_t> (left, (uint32_t) chunk.size());
        writeAll (chunk.substr (0, size));
        left -= size;
    }

    std::string ask;
    helperframes::appendFrame (ask, FrameType::evaluate, "7\n6 * 7");
    writeAll (ask);

    const auto result = waitFor (FrameType::evaluationResult);
    ASSERT_TRUE (result.has_value()) << "the helper stopped answering";
    EXPECT_EQ (result->payload, "7\n142");

    // It still quits when asked.
    std::string quit;
    helperframes::appendFrame (quit, FrameType::quit, {});
    writeAll (quit);
    close (std::exchange (ending.toHelper, -1));

    int status = 0;
    ASSERT_TRUE (test::waitUntil ([&] { return waitpid (pid, &status, WNOHANG) == pid; }, 20000));
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
}

} // namespace
