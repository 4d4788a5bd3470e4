#include "platform/webview/JsonNesting.h"

namespace vexlo
{

bool isNestedNoDeeperThan (const juce::String& jsonText, int maximumDepth)
{
    // Brackets and quotes are ASCII, and no octet of a longer UTF-8 sequence is, so the raw
    // octets can be walked one at a time. The text ends at its terminating zero, as it does
    // for the parser.
    int depth = 0;
    char quote = 0;

    for (auto* p = jsonText.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = *p;

        if (quote != 0)
        {
            if (c == '\\')
            {
                if (*++p == 0)
                    break;
            }
            else if (c == quote)
            {
                quote = 0;
            }

            continue;
        }

        switch (c)
        {
            case '"':
            case '\'':
                quote = c;
                break;

            case '[':
            case '{':
                if (++depth > maximumDepth)
                    return false;

                break;

            case ']':
            case '}':
                // Never below zero: closers ahead of their openers buy no extra depth later on.
                depth = juce::jmax (0, depth - 1);
                break;

            default:
                break;
        }
    }

    return true;
}

} // namespace vexlo
