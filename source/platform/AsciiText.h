#pragma once

#include <algorithm>
#include <string>
#include <string_view>

/** Case-insensitive compares for protocol words: file types, file extensions, header names, URL
    schemes. These are ASCII, so only A-Z and a-z are folded, and the result is the same under
    every user's locale. JUCE's and the C library's own compares follow the locale: under a
    Turkish one "I" and "i" are not a pair, so ".AIF" would not match "aif".

    Every other character, and so every UTF-8 octet above 0x7f, must match exactly. A juce::String
    is passed as its toRawUTF8().
*/
namespace vexlo::ascii
{

constexpr char toLower (char c) noexcept   { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; }
constexpr char toUpper (char c) noexcept   { return c >= 'a' && c <= 'z' ? static_cast<char> (c - 'a' + 'A') : c; }

inline bool equalsIgnoreCase (std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size()
        && std::equal (a.begin(), a.end(), b.begin(), [] (char x, char y) { return toLower (x) == toLower (y); });
}

inline bool startsWithIgnoreCase (std::string_view text, std::string_view prefix) noexcept
{
    return text.size() >= prefix.size() && equalsIgnoreCase (text.substr (0, prefix.size()), prefix);
}

inline bool containsIgnoreCase (std::string_view text, std::string_view part) noexcept
{
    return std::search (text.begin(), text.end(), part.begin(), part.end(),
                        [] (char x, char y) { return toLower (x) == toLower (y); }) != text.end()
        || part.empty();
}

inline std::string toLowerCase (std::string_view text)
{
    std::string result (text);
    std::transform (result.begin(), result.end(), result.begin(), [] (char c) { return toLower (c); });
    return result;
}

inline std::string toUpperCase (std::string_view text)
{
    std::string result (text);
    std::transform (result.begin(), result.end(), result.begin(), [] (char c) { return toUpper (c); });
    return result;
}

} // namespace vexlo::ascii
