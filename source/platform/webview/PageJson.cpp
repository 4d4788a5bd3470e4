#include "platform/webview/PageJson.h"

namespace vexlo
{

juce::String toPageJson (const juce::var& value)
{
    const auto text = juce::JSON::toString (value, true);

    // JUCE writes the bell character as "\a", an escape that JSON does not have; every other
    // character it escapes is valid JSON. Each backslash in its output starts a two-character
    // escape, so walking the pairs finds exactly those.
    if (! text.contains ("\\a"))
        return text;

    juce::MemoryOutputStream fixed (text.getNumBytesAsUTF8() + 16);

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c != '\\' || p.isEmpty())
        {
            fixed.appendUTF8Char (c);
            continue;
        }

        const auto escaped = p.getAndAdvance();

        if (escaped == 'a')
            fixed << "\\u0007";
        else
            fixed << "\\" << juce::String::charToString (escaped);
    }

    return fixed.toUTF8();
}

} // namespace vexlo
