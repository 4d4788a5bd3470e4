#pragma once

#include "daw/DawAdapter.h"

#include <juce_core/juce_core.h>

#include <string>

namespace vexlo
{

/** A reply to the page: an object whose keys reach it in the order they are set. */
struct TaskReply
{
    TaskReply();

    TaskReply& set (const juce::Identifier& key, const juce::var& value);

    juce::var value;
};

/** "ok", then "error" only when the command failed. */
juce::var resultReply (const DawResult& result);

/** "ok" false and the error text. */
juce::var failureReply (const juce::String& error);

/** A UTF-8 text of the DAW's, over its full length. */
juce::String fromUtf8 (const std::string& text);

} // namespace vexlo
