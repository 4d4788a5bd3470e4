#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace vexlo
{

/** What a script run with WebBrowserComponent::evaluateJavascript gave back: either the
    value of its last expression, or an error.
*/
class EvaluationResult
{
public:
    struct Error
    {
        enum class Type
        {
            unknown,
            javascript,
            unsupportedReturnType
        };

        Type type = Type::unknown;
        juce::String message;
    };

    explicit EvaluationResult (const juce::var& resultIn)  : result (resultIn) {}
    explicit EvaluationResult (const Error& errorIn)       : error (errorIn) {}

    /** The value, or null when the script failed. An undefined value is an empty var. */
    const juce::var* getResult() const  { return result.has_value() ? &*result : nullptr; }

    /** The error, or null when the script succeeded. */
    const Error* getError() const       { return error.has_value() ? &*error : nullptr; }

private:
    std::optional<juce::var> result;
    std::optional<Error> error;
};

} // namespace vexlo
