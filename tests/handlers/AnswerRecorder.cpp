/*
 * Keeps the answers in a shared block behind one lock, so a completion handed out earlier still
 * has a valid target after the recorder is gone. Each completion appends the value with the
 * calling thread's id and signals the event. waitFor checks the count under the lock and sleeps on
 * the event until the deadline.
 */
#include "AnswerRecorder.h"

namespace vexlo::test
{

NativeFunctionCompletion AnswerRecorder::completion()
{
    return [shared = shared] (juce::var value)
    {
        const juce::ScopedLock sl (shared->lock);
        shared->answers.add ({ std::move (value), std::this_thread::get_id() });
        shared->changed.signal();
    };
}

int AnswerRecorder::count() const
{
    const juce::ScopedLock sl (shared->lock);
    return shared->answers.size();
}

AnswerRecorder::Answer AnswerRecorder::first() const
{
    const juce::ScopedLock sl (shared->lock);
    return shared->answers.isEmpty() ? Answer {} : shared->answers.getFirst();
}

bool AnswerRecorder::waitFor (int n, int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        {
            const juce::ScopedLock sl (shared->lock);

            if (shared->answers.size() >= n)
                return true;

            // The reset happens under the same lock as the count check. An answer added after the
            // check therefore signals the event again, and the wait cannot miss it.
            shared->changed.reset();
        }

        const auto now = juce::Time::getMillisecondCounter();

        if (now >= deadline)
            return false;

        shared->changed.wait ((int) (deadline - now));
    }
}

juce::String AnswerRecorder::firstAsJson() const
{
    return toJson (first().value);
}

juce::String toJson (const juce::var& reply)
{
    return juce::JSON::toString (reply, true);
}

} // namespace vexlo::test
