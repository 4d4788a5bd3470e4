/*
 * Reads positional arguments from the page's call and converts them to text, doubles, ints, 64-bit
 * ints and bools. A missing position gives the caller's fallback. Integer conversions pass through
 * truncateSaturating or a clamp, so values outside the range stop at its ends.
 */
#include "editor/handlers/HandlerArguments.h"

#include <cmath>
#include <limits>

namespace vexlo::arguments
{

namespace
{
    // Truncates toward zero and clamps to the range of Integer. For example, 2.9 gives 2 and -2.9
    // gives -2. For int, 3e9 gives 2147483647 and -3e9 gives -2147483648.
    template <typename Integer>
    Integer truncateSaturating (double value) noexcept
    {
        using Limits = std::numeric_limits<Integer>;

        // NaN fails every comparison, so it has to be caught here or it would reach the cast.
        if (std::isnan (value))
            return 0;

        // The upper bound is a power of two, exact as a double; anything at or above it saturates.
        if (value >= -static_cast<double> (Limits::min()))
            return Limits::max();

        // Positive and negative infinity are handled by these two bounds, so the cast only ever
        // sees finite values inside the range.
        if (value <= static_cast<double> (Limits::min()))
            return Limits::min();

        return static_cast<Integer> (value);
    }
}

// Negative indices are rejected explicitly, so getReference is only called for a valid position.
bool has (const juce::Array<juce::var>& args, int index) noexcept
{
    return index >= 0 && index < args.size();
}

juce::String text (const juce::Array<juce::var>& args, int index)
{
    // A missing argument gives an empty string. A present argument of any type is converted with
    // var's toString.
    return has (args, index) ? args.getReference (index).toString() : juce::String();
}

double number (const juce::Array<juce::var>& args, int index, double fallback)
{
    return has (args, index) ? static_cast<double> (args.getReference (index)) : fallback;
}

int integer (const juce::Array<juce::var>& args, int index, int fallback)
{
    return has (args, index) ? toInt (args.getReference (index)) : fallback;
}

bool boolean (const juce::Array<juce::var>& args, int index, bool fallback)
{
    return has (args, index) ? static_cast<bool> (args.getReference (index)) : fallback;
}

int toInt (const juce::var& value)
{
    if (value.isDouble())
        return truncateSaturating<int> (static_cast<double> (value));

    // A 64-bit value is clamped rather than narrowed. For example, 2^32 + 1 gives 2147483647
    // instead of 1.
    if (value.isInt64())
    {
        const auto wide = static_cast<juce::int64> (value);
        return static_cast<int> (juce::jlimit<juce::int64> (std::numeric_limits<int>::min(),
                                                            std::numeric_limits<int>::max(), wide));
    }

    // Ints, bools, strings and other kinds use var's own int conversion.
    return static_cast<int> (value);
}

juce::int64 toInt64 (const juce::var& value)
{
    // Integer vars are read directly, keeping full 64-bit precision. Converting them through a
    // double would lose precision above 2^53.
    if (value.isInt() || value.isInt64())
        return static_cast<juce::int64> (value);

    return truncateSaturating<juce::int64> (static_cast<double> (value));
}

} // namespace vexlo::arguments
