/*
 * Exposes the editor's native functions for one processor in test form. The constructor copies the
 * function map from the browser options the editor would build. call() looks a function up by name
 * and hands it the arguments and a completion; an unknown name records a non-fatal test failure
 * and its completion is never invoked.
 */
#include "PageFunctions.h"

#include "editor/BrowserOptions.h"

#include <gtest/gtest.h>

namespace vexlo::test
{

PageFunctions::PageFunctions (VexloProcessor& processor)
    : functions (makeBrowserOptions (processor).getNativeFunctions())
{
}

// Because the recorder is returned after the call, an answer given synchronously is already in it;
// later answers arrive through the completion.
AnswerRecorder PageFunctions::call (const juce::String& name, const juce::Array<juce::var>& args) const
{
    AnswerRecorder answers;
    call (name, args, answers.completion());
    return answers;
}

void PageFunctions::call (const juce::String& name, const juce::Array<juce::var>& args, NativeFunctionCompletion completion) const
{
    const auto function = functions.find (name);

    if (function == functions.end())
        ADD_FAILURE() << "no native function " << name;
    else
        function->second (args, std::move (completion));
}

juce::StringArray PageFunctions::getNames() const
{
    juce::StringArray names;

    // The names come out in the map's key order.
    for (const auto& entry : functions)
        names.add (entry.first);

    return names;
}

juce::var json (const juce::String& text)
{
    // Text that is not valid JSON yields a void var.
    return juce::JSON::parse (text);
}

} // namespace vexlo::test
