// The pipe connection to the browser helper, driven with stand-in helpers: cat echoes every
// frame back, sleep never reads nor exits, true exits at once.

#include "editor/support/TestProcess.h"
#include "platform/webview/HelperProcess.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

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

    // cat ends when its input closes, after the quit frame; the helper is reaped with it.
    helper = nullptr;
}

TEST (HelperProcess, AHelperThatIgnoresQuitIsEndedAndReaped)
{
    auto helper = std::make_unique<HelperProcess> (juce::File ("/bin/sleep"), juce::StringArray ("1000"),
                                                   [] (helperframes::Frame) {});
    ASSERT_TRUE (helper->isRunning());

    // More than a pipe holds: the writer must not block the caller.
    for (int i = 0; i < 20; ++i)
        helper->send (FrameType::evaluate, std::string (65536, 'y'));

    helper = nullptr;
    EXPECT_EQ (waitpid (-1, nullptr, WNOHANG), -1) << "no child left, not even a zombie";
}

TEST (HelperProcess, AHelperThatDiesLeavesSendsHarmless)
{
    auto helper = std::make_unique<HelperProcess> (juce::File ("/bin/true"), juce::StringArray(), [] (helperframes::Frame) {});
    ASSERT_TRUE (helper->isRunning());
    juce::Thread::sleep (300);

    // Writing to a dead helper raises no SIGPIPE in this process, and nothing piles up.
    for (int i = 0; i < 100; ++i)
        helper->send (FrameType::evaluate, std::string (100000, 'z'));

    helper = nullptr;
    EXPECT_FALSE (HelperProcess (juce::File ("/nonexistent/helper"), {}, [] (helperframes::Frame) {}).isRunning());
}

} // namespace
