#pragma once

#include "AnswerRecorder.h"

#include <map>

class VexloProcessor;

namespace vexlo::test
{

/** The native functions exactly as the editor registers them for a processor, called the way
    the page calls them: by name, with an argument array and a completion.
*/
class PageFunctions
{
public:
    explicit PageFunctions (VexloProcessor& processor);

    /** Calls a function and returns the recorder of its answers. */
    AnswerRecorder call (const juce::String& name, const juce::Array<juce::var>& args = {}) const;

    /** Calls a function with a completion of the test's own. */
    void call (const juce::String& name, const juce::Array<juce::var>& args, NativeFunctionCompletion completion) const;

    juce::StringArray getNames() const;

private:
    std::map<juce::String, NativeFunction> functions;
};

/** A JSON value written the way the page writes it, for argument lists. */
juce::var json (const juce::String& text);

} // namespace vexlo::test
