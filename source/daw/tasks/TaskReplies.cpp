/*
 * Builds the reply objects that tasks hand to their completions, and converts the DAW's UTF-8
 * texts to juce::String.
 */
#include "daw/tasks/TaskReplies.h"

namespace vexlo
{

// Starting as an object lets set call getDynamicObject without a null check.
TaskReply::TaskReply()
    : value (new juce::DynamicObject())
{
}

TaskReply& TaskReply::set (const juce::Identifier& key, const juce::var& newValue)
{
    value.getDynamicObject()->setProperty (key, newValue);
    return *this;
}

juce::var resultReply (const DawResult& result)
{
    TaskReply reply;
    reply.set ("ok", result.ok);

    if (! result.ok)
        reply.set ("error", fromUtf8 (result.error));

    return reply.value;
}

juce::var failureReply (const juce::String& error)
{
    return TaskReply().set ("ok", false).set ("error", error).value;
}

juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

} // namespace vexlo
