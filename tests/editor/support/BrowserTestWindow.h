#pragma once

#include "platform/webview/WebBrowserComponent.h"

namespace vexlo::test
{

/** A desktop window holding one browser component, for tests that run under TestDisplay. */
class BrowserTestWindow : public juce::Component
{
public:
    explicit BrowserTestWindow (const WebBrowserComponent::Options& options);
    ~BrowserTestWindow() override;

    void resized() override;

    WebBrowserComponent browser;
};

/** Runs a script in the page and waits for its value, running the message loop meanwhile.
    A script error or no result in time gives an empty var (and the error text, if asked for).
*/
juce::var evaluateInPage (WebBrowserComponent& browser, const juce::String& script, int timeoutMs = 20000,
                          juce::String* error = nullptr);

/** Waits until the page has set window.report and returns it. */
juce::var waitForPageReport (WebBrowserComponent& browser, int timeoutMs);

/** Puts a component on the screen of the test display, in a window of its own. */
void showOnDesktop (juce::Component& component);

} // namespace vexlo::test
