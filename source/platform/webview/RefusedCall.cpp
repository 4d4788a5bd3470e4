/*
 * Finds the promise id in the text of a page message too large or deep to parse, in one
 * left-to-right pass over its raw octets that keeps a bracket depth, the key a value sits under
 * and whether it is inside the "payload" object. The "eventId" value is checked at depth 1 and the
 * "resultId" number read at depth 2 inside that object; only both together give an id.
 */
#include "platform/webview/RefusedCall.h"

#include <string_view>

namespace vexlo
{

namespace
{
    /** Strings longer than this are never a key or the event name that matter here. */
    constexpr size_t longestWordOfInterest = 64;

    bool isDigit (char c)  { return c >= '0' && c <= '9'; }
}

std::optional<juce::var> readRefusedCallId (const juce::String& messageText)
{
    // As in isNestedNoDeeperThan: brackets, quotes and digits are ASCII, and no octet of a
    // longer UTF-8 sequence is, so the raw octets can be walked one at a time.
    const std::string_view text (messageText.toRawUTF8(), messageText.getNumBytesAsUTF8());

    // The outermost object is depth 1: its keys are read at depth 1 and the keys of "payload" at
    // depth 2.
    int depth = 0;
    bool inPayload = false, isCall = false;
    std::optional<std::string_view> lastString, key;
    std::optional<juce::var> id;

    for (size_t i = 0; i < text.size();)
    {
        const auto c = text[i];

        if (c == '"' || c == '\'')
        {
            auto end = i + 1;

            // A backslash skips the octet after it, so an escaped quote does not end the string;
            // an unclosed string gives nothing.
            while (end < text.size() && text[end] != c)
                end += text[end] == '\\' ? 2u : 1u;

            if (end >= text.size())
                return std::nullopt;

            // Strings longer than the limit become empty, so they never match a key or the event
            // name.
            const auto value = end - i - 1 <= longestWordOfInterest ? text.substr (i + 1, end - i - 1) : std::string_view();

            if (key.has_value() && depth == 1 && *key == "eventId")
                isCall = value == "__juce__invoke";

            // A string that is a key's value cannot itself become a key; only one that stands
            // alone can, once a colon follows.
            lastString = key.has_value() ? std::nullopt : std::optional<std::string_view> (value);
            key.reset();
            i = end + 1;
            continue;
        }

        if (c == '-' || isDigit (c))
        {
            auto end = i + 1;

            // Takes the whole of a number such as "-1.5e+3"; a sign counts only right after an
            // exponent mark.
            while (end < text.size() && (isDigit (text[end]) || text[end] == '.' || text[end] == 'e' || text[end] == 'E'
                                         || ((text[end] == '-' || text[end] == '+') && (text[end - 1] == 'e' || text[end - 1] == 'E'))))
                ++end;

            // When "resultId" appears more than once, the last number read under it wins.
            if (inPayload && depth == 2 && key.has_value() && *key == "resultId" && end - i <= longestWordOfInterest)
                id = juce::JSON::fromString (juce::String::fromUTF8 (text.data() + i, (int) (end - i)));

            key.reset();
            i = end;
            continue;
        }

        switch (c)
        {
            case ':':
                key = lastString;
                lastString.reset();
                break;

            case '{':
            case '[':
                // Only an object opening as the value of "payload" at depth 1 enters the payload;
                // an array there, or any other key, leaves it.
                if (depth == 1)
                    inPayload = c == '{' && key.has_value() && *key == "payload";

                ++depth;
                key.reset();
                break;

            case '}':
            case ']':
                if (--depth < 2)
                    inPayload = false;

                key.reset();
                break;

            case ' ':
            case '\t':
            case '\n':
            case '\r':
                break;

            default:
                key.reset();
                break;
        }

        ++i;
    }

    // Parsed by JUCE's JSON reader: "42" gives an int, "1.5" a double; any other kind of value, or
    // no call, gives nothing.
    if (! isCall || ! id.has_value() || ! (id->isInt() || id->isInt64() || id->isDouble()))
        return std::nullopt;

    return id;
}

} // namespace vexlo
