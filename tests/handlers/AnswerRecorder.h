#pragma once

#include "platform/webview/NativeFunction.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <thread>

namespace vexlo::test
{

/** Records what a native function answers, from whichever thread, and how often. */
class AnswerRecorder
{
public:
    struct Answer
    {
        juce::var value;
        std::thread::id thread;
    };

    /** A completion that records into this recorder; it may outlive the recorder. */
    NativeFunctionCompletion completion();

    int count() const;
    Answer first() const;

    /** Waits for at least `n` answers; false after the time-out. */
    bool waitFor (int n, int timeoutMs = 10000) const;

    /** The answer as the page would read it: one-line JSON, keys in order. */
    juce::String firstAsJson() const;

private:
    struct Shared
    {
        juce::CriticalSection lock;
        juce::Array<Answer> answers;
        juce::WaitableEvent changed { true };
    };

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

/** One-line JSON of a reply, as the page receives it. */
juce::String toJson (const juce::var& reply);

} // namespace vexlo::test
