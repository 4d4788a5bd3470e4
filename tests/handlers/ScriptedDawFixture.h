#pragma once

#include "PageFunctions.h"
#include "ScriptedDawAdapter.h"

#include "daw/DawBridge.h"
#include "processor/VexloProcessor.h"

#include <gtest/gtest.h>

namespace vexlo::test
{

/** A processor whose DAW worker drives a scripted DAW, and the page's functions built over it. */
class ScriptedDawFixture : public ::testing::Test
{
protected:
    ScriptedDawFixture()
    {
        auto adapter = std::make_unique<ScriptedDawAdapter>();
        daw = adapter.get();
        processor.dawBridge = std::make_unique<DawBridge> (processor.sharedState, std::move (adapter));
        page = std::make_unique<PageFunctions> (processor);
    }

    /** Calls a worker-bound function and waits for its one answer. */
    AnswerRecorder callAndWait (const juce::String& name, const juce::Array<juce::var>& args = {})
    {
        auto answers = page->call (name, args);
        EXPECT_TRUE (answers.waitFor (1)) << name << " never answered";
        return answers;
    }

    /** The one command the DAW received since the last look: its name and arguments as JSON. */
    juce::String takeOnlyCommand() const
    {
        const auto calls = daw->takeCalls();
        EXPECT_EQ (calls.size(), 1u);
        return calls.empty() ? juce::String() : calls.front().command + " " + toJson (calls.front().values);
    }

    VexloProcessor processor;
    ScriptedDawAdapter* daw = nullptr; // owned by the processor's bridge
    std::unique_ptr<PageFunctions> page;
};

} // namespace vexlo::test
