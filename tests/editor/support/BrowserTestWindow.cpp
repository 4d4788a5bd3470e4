/*
 * Gives tests a real on-screen browser: the window owns a WebBrowserComponent that fills it, and
 * the free functions run scripts in the loaded page and poll it for a report. evaluateInPage turns
 * the browser's asynchronous callback into a blocking call with a timeout. waitForPageReport
 * builds on it by polling window.report until the page sets it.
 */
#include "editor/support/BrowserTestWindow.h"

#include "editor/support/TestProcess.h"

namespace vexlo::test
{

BrowserTestWindow::BrowserTestWindow (const WebBrowserComponent::Options& options)
    : browser (options)
{
    addAndMakeVisible (browser);
    // setSize calls resized, which stretches the browser over the whole 640 by 480 window before
    // it goes on screen.
    setSize (640, 480);
    showOnDesktop (*this);
}

// The window leaves the desktop only after the browser is gone (in ~Component): its embedded
// X window must be taken out before the peer's window is destroyed around it.
BrowserTestWindow::~BrowserTestWindow() = default;

void BrowserTestWindow::resized()
{
    browser.setBounds (getLocalBounds());
}

void showOnDesktop (juce::Component& component)
{
    component.setTopLeftPosition (40, 40);
    component.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    component.setVisible (true);
}

juce::var evaluateInPage (WebBrowserComponent& browser, const juce::String& script, int timeoutMs, juce::String* error)
{
    // The shared pointers keep the three results alive for the callback, even if it fires after
    // the wait has timed out and this function has returned.
    auto done = std::make_shared<bool> (false);
    auto value = std::make_shared<juce::var>();
    auto message = std::make_shared<juce::String>();

    browser.evaluateJavascript (script, [done, value, message] (EvaluationResult result)
    {
        if (const auto* v = result.getResult())
            *value = *v;
        else if (const auto* e = result.getError())
            *message = e->message;

        *done = true;
    });

    waitUntil ([done] { return *done; }, timeoutMs, true);

    if (error != nullptr)
        *error = *message;

    return *value;
}

juce::var waitForPageReport (WebBrowserComponent& browser, int timeoutMs)
{
    juce::var report;

    waitUntil ([&]
               {
                   const auto text = evaluateInPage (browser, "window.report === undefined ? '' : JSON.stringify(window.report)", 5000);
                   // An empty string means window.report is still unset, so the var stays void and
                   // polling goes on.
                   report = text.toString().isEmpty() ? juce::var() : juce::JSON::parse (text.toString());
                   return ! report.isVoid();
               },
               timeoutMs, true);

    return report;
}

} // namespace vexlo::test
