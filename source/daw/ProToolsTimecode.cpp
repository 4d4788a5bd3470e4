#include "daw/ProToolsTimecode.h"

#include <cmath>

namespace vexlo
{

juce::String formatTimecode (double seconds)
{
    constexpr int64_t framesPerSecond = 24;

    // Not-a-number and infinite times have no frame to round to; they read as the session start.
    const auto from = std::isfinite (seconds) && seconds > 0.0 ? seconds : 0.0;
    const auto frames = static_cast<int64_t> (std::llround (from * framesPerSecond));
    const auto wholeSeconds = frames / framesPerSecond;

    return juce::String::formatted ("%02d:%02d:%02d:%02d",
                                    static_cast<int> (wholeSeconds / 3600),
                                    static_cast<int> ((wholeSeconds / 60) % 60),
                                    static_cast<int> (wholeSeconds % 60),
                                    static_cast<int> (frames % framesPerSecond));
}

} // namespace vexlo
