#pragma once

#include <functional>

/** Sleeps in short steps until the condition holds or the time is up; returns the condition's
    last value.
*/
bool waitUntil (const std::function<bool()>& condition, int timeoutMs);

/** Like waitUntil, but dispatches JUCE messages on the calling (message) thread meanwhile.
    JUCE's JACK device applies port connections made from outside through such messages, and
    this build has no modal loops to run them.
*/
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs);
