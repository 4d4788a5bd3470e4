#include "daw/tasks/Timecode.h"

#include <gtest/gtest.h>

#include <limits>

namespace vexlo::test
{

TEST (SeekTimecode, TruncatesEachFieldAndCarriesRoundedFrames)
{
    const struct { double seconds; const char* expected; } cases[] = {
        { 0.0,      "00:00:00:00" },
        { 61.5,     "00:01:01:12" },
        { 0.02,     "00:00:00:00" },    // 0.48 frames
        { 0.021,    "00:00:00:01" },    // 0.504 frames
        { 59.99,    "00:01:00:00" },    // 24 frames carry into seconds, then minutes
        { 3599.99,  "01:00:00:00" },    // ... and on into hours
        { 90000.5,  "25:00:00:12" },    // hours do not wrap at 24
        { -61.5,    "00:-1:-1:-12" },   // not clamped: every field truncates toward zero
        { std::numeric_limits<double>::quiet_NaN(), "00:00:00:00" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (seekTimecode (c.seconds), c.expected) << c.seconds;
}

TEST (SeekTimecode, HugeTimesStayWithinFifteenCharacters)
{
    // The hours alone take ten digits; the 16-byte buffer cuts the text short.
    for (const auto seconds : { 1.0e300, -1.0e300, std::numeric_limits<double>::infinity() })
    {
        const auto text = seekTimecode (seconds);
        EXPECT_EQ (text.length(), 15) << text;
        EXPECT_TRUE (text.startsWith (seconds > 0 ? "2147483646:" : "-2147483646:")) << text;
    }
}

TEST (TimecodeSeconds, ReadsFieldsUntilTheFirstCharacterThatDoesNotFit)
{
    const struct { const char* text; double expected; } cases[] = {
        { "01:02:03:12", 3723.5 },
        { "",            0.0 },
        { "00:00:05;12", 5.0 },      // drop-frame separator: reading stops there
        { "00:01",       60.0 },
        { "garbage",     0.0 },
        { "100:00:00:00", 360000.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (timecodeSeconds (c.text), c.expected) << c.text;
}

} // namespace vexlo::test
