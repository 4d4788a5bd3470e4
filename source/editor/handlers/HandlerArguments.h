#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** Reads the page's arguments the same way for every handler: a position the call doesn't
    supply takes the handler's default, and anything present is converted, never rejected.

    Integers saturate at the ends of their range instead of wrapping, and a number that is not
    a number becomes 0, so a value such as 2^32 + 1 can't turn into 1 on its way in.
*/
namespace arguments
{
    bool has (const juce::Array<juce::var>& args, int index) noexcept;

    juce::String text (const juce::Array<juce::var>& args, int index);
    double number (const juce::Array<juce::var>& args, int index, double fallback);
    int integer (const juce::Array<juce::var>& args, int index, int fallback);
    bool boolean (const juce::Array<juce::var>& args, int index, bool fallback);

    /** The var's integer conversion, clamped to 32 bits; a NaN gives 0. */
    int toInt (const juce::var& value);

    /** The var's number conversion truncated toward zero and clamped to 64 bits; a NaN gives 0. */
    juce::int64 toInt64 (const juce::var& value);
}

} // namespace vexlo
