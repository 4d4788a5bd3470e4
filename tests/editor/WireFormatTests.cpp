// The two text formats between the plug-in and the page: frames to the helper process, and the
// JSON that answers reach the page in.

#include "platform/webview/HelperFrames.h"
#include "platform/webview/PageJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
using namespace vexlo;
using helperframes::FrameType;

TEST (HelperFrames, FramesSurviveAnySplitOfTheStream)
{
    std::string stream;
    helperframes::appendFrame (stream, FrameType::navigate, "http://127.0.0.1:3001/?v=1");
    helperframes::appendFrame (stream, FrameType::quit, {});
    helperframes::appendFrame (stream, FrameType::evaluate, std::string (200000, 'x') + std::string (1, '\0') + "end");

    for (const size_t step : { size_t { 1 }, size_t { 3 }, size_t { 4096 }, stream.size() })
    {
        helperframes::FrameReader reader;
        std::vector<helperframes::Frame> frames;

        for (size_t offset = 0; offset < stream.size(); offset += step)
        {
            reader.append (stream.data() + offset, std::min (step, stream.size() - offset));

            while (auto frame = reader.next())
                frames.push_back (std::move (*frame));
        }

        ASSERT_EQ (frames.size(), 3u) << "step " << step;
        EXPECT_EQ (frames[0].type, FrameType::navigate);
        EXPECT_EQ (frames[0].payload, "http://127.0.0.1:3001/?v=1");
        EXPECT_EQ (frames[1].type, FrameType::quit);
        EXPECT_TRUE (frames[1].payload.empty());
        EXPECT_EQ (frames[2].payload.size(), 200004u);
        EXPECT_EQ (frames[2].payload.substr (200000), std::string (1, '\0') + "end");
    }
}

TEST (HelperFrames, AFrameTooLongIsPassedOverUnreadAndTheNextOneFollows)
{
    // A header that announces one octet more than any frame may carry, followed by that many
    // octets, then an ordinary frame; fed in pieces of every kind of size.
    const uint32_t tooLong = helperframes::maximumPayloadSize + 1;
    std::string header { static_cast<char> (FrameType::evaluate) };

    for (int shift = 0; shift < 32; shift += 8)
        header.push_back (static_cast<char> ((tooLong >> shift) & 0xffu));

    std::string next;
    helperframes::appendFrame (next, FrameType::quit, "after");

    // How long the next piece is, given how much of the long frame is still to come.
    const std::function<size_t (size_t)> splits[] = {
        [] (size_t) { return size_t { 1 } << 20; },
        [] (size_t) { return size_t { 1000003 }; },
        [tooLong] (size_t left) { return left < 300 || left > tooLong - 300 ? size_t { 3 } : size_t { 1 } << 20; },
    };

    const std::string chunk (size_t { 1 } << 20, 'q');

    for (size_t split = 0; split < std::size (splits); ++split)
    {
        helperframes::FrameReader reader;
        std::vector<helperframes::Frame> frames;

        const auto feed = [&] (const char* data, size_t size)
        {
            reader.append (data, size);

            while (auto frame = reader.next())
                frames.push_back (std::move (*frame));
        };

        for (const auto c : header)
            feed (&c, 1);

        for (size_t left = tooLong; left > 0;)
        {
            const auto size = std::min ({ left, splits[split] (left), chunk.size() });
            feed (chunk.data(), size);
            left -= size;
        }

        feed (next.data(), next.size());

        ASSERT_EQ (frames.size(), 1u) << "split " << split;
        EXPECT_EQ (frames[0].type, FrameType::quit);
        EXPECT_EQ (frames[0].payload, "after");
        EXPECT_EQ (reader.getNumSkippedFrames(), 1u);
    }

    // And no sender writes such a frame.
    std::string out;
    EXPECT_FALSE (helperframes::appendFrame (out, FrameType::answer, std::string (tooLong, 'x')));
    EXPECT_TRUE (out.empty());
}

TEST (HelperFrames, APayloadInPartsIsOneFrameOfThePartsJoinedAndMeasuredTogether)
{
    std::string whole, inParts;
    ASSERT_TRUE (helperframes::appendFrame (whole, FrameType::answer, "3f\n\"text\""));
    ASSERT_TRUE (helperframes::appendFrame (inParts, FrameType::answer, { "3f", "\n", "", "\"text\"" }));
    EXPECT_EQ (inParts, whole);

    // Each part fits; together they are one octet too long.
    const std::string longest (helperframes::maximumPayloadSize, 'x');
    std::string out;
    EXPECT_FALSE (helperframes::appendFrame (out, FrameType::answer, { longest, "x" }));
    EXPECT_TRUE (out.empty());
}

TEST (PageJson, RepliesKeepKeyOrderAndBecomeJsonThePageCanParse)
{
    auto* nested = new juce::DynamicObject();
    nested->setProperty ("b", 2);
    nested->setProperty ("a", 1);

    auto* reply = new juce::DynamicObject();
    reply->setProperty ("zeta", true);
    reply->setProperty ("alpha", juce::var (nested));
    reply->setProperty ("nan", std::numeric_limits<double>::quiet_NaN());
    reply->setProperty ("inf", std::numeric_limits<double>::infinity());
    reply->setProperty ("empty", juce::var());
    reply->setProperty ("big", (juce::int64) 1 << 40);
    reply->setProperty ("list", juce::Array<juce::var> { 1.5, "x" });
    reply->setProperty ("zeta", false); // set again: keeps its place

    EXPECT_EQ (toPageJson (juce::var (reply)),
               R"({"zeta": false, "alpha": {"b": 2, "a": 1}, "nan": null, "inf": null, "empty": null, "big": 1099511627776, "list": [1.5, "x"]})");
    EXPECT_EQ (toPageJson (juce::var()), "null");
}

TEST (PageJson, TextIsEscapedToPureAsciiThatJsonAccepts)
{
    struct Case { const char* utf8; const char* json; };

    const Case cases[] = {
        { "plain",                      "\"plain\"" },
        { "q\"b\\n\n",                  "\"q\\\"b\\\\n\\n\"" },
        { "bell\a",                     "\"bell\\u0007\"" },            // JUCE alone writes "\a", which JSON lacks
        { "\\a",                        "\"\\\\a\"" },                  // a backslash and an 'a' stay as they are
        { "\xc3\xa9\xe2\x82\xac",       "\"\\u00e9\\u20ac\"" },
        { "\xf0\x9f\x8e\xb5",           "\"\\ud83c\\udfb5\"" },
        { "\x01",                       "\"\\u0001\"" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (toPageJson (juce::String::fromUTF8 (c.utf8)), c.json) << c.json;
}

} // namespace
