#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

// Readable failure messages for JUCE values in test expectations.
namespace juce
{

inline void PrintTo (const String& text, std::ostream* out)        { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo (const StringArray& texts, std::ostream* out)  { *out << '[' << texts.joinIntoString (", ").toStdString() << ']'; }
inline void PrintTo (const var& value, std::ostream* out)          { *out << JSON::toString (value, true).toStdString(); }

} // namespace juce
