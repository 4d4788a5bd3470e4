/*
 * Converts between seconds and "hh:mm:ss:ff" text at a fixed 24 frames per second, in both
 * directions, with each field and carry handled in integers.
 */
#include "daw/tasks/Timecode.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace vexlo
{

namespace
{
    constexpr double framesPerSecond = 24.0;

    /** Truncation toward zero that stays defined for any double: NaN gives 0, and values
        beyond the int range are held one short of its ends, so that a carry cannot overflow.
    */
    int truncateToInt (double value)
    {
        constexpr auto limit = std::numeric_limits<int>::max() - 1;

        if (std::isnan (value))
            return 0;

        if (value >= static_cast<double> (limit))
            return limit;

        if (value <= static_cast<double> (-limit))
            return -limit;

        return static_cast<int> (value);
    }
}

juce::String seekTimecode (double seconds)
{
    auto hours = truncateToInt (seconds / 3600.0);
    auto minutes = truncateToInt (std::fmod (seconds, 3600.0) / 60.0);
    auto wholeSeconds = truncateToInt (std::fmod (seconds, 60.0));
    // E.g. 3725.5 s gives 1 h, 2 min, 5 s and round(0.5 × 24) = 12 frames, which prints as
    // "01:02:05:12".
    auto frames = truncateToInt (std::round (std::fmod (seconds, 1.0) * framesPerSecond));

    // Rounding can reach 24: 59.99 s gives round(23.76) = 24 frames, which carries to 60 s and
    // then to one minute, printing "00:01:00:00".
    if (frames >= 24)
    {
        ++wholeSeconds;
        frames = 0;
    }

    if (wholeSeconds >= 60)
    {
        ++minutes;
        wholeSeconds = 0;
    }

    if (minutes >= 60)
    {
        ++hours;
        minutes = 0;
    }

    char text[16] = {};
    std::snprintf (text, sizeof (text), "%02d:%02d:%02d:%02d", hours, minutes, wholeSeconds, frames);
    return text;
}

double timecodeSeconds (const juce::String& timecode)
{
    const auto text = timecode.isEmpty() ? juce::String ("00:00:00:00") : timecode;

    int hours = 0, minutes = 0, seconds = 0, frames = 0;
    // Fields that fail to scan keep their 0, so "01:00" reads as one hour.
    std::sscanf (text.toRawUTF8(), "%d:%d:%d:%d", &hours, &minutes, &seconds, &frames);

    // "01:00:00:12" gives 3600 + 12 / 24 = 3600.5.
    return hours * 3600.0 + minutes * 60.0 + seconds + frames / framesPerSecond;
}

} // namespace vexlo
