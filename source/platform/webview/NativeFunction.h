#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace vexlo
{

/** Answers one call from the page; it may be called from any thread, exactly once. */
using NativeFunctionCompletion = std::function<void (juce::var)>;

/** A function the page can call by name, with the call's arguments. */
using NativeFunction = std::function<void (const juce::Array<juce::var>&, NativeFunctionCompletion)>;

} // namespace vexlo
