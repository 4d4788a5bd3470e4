#pragma once

#include "platform/webview/EvaluationResult.h"
#include "platform/webview/WebBrowserOptions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vexlo
{

/** A browser view with JUCE 8's native integration, in the shape of JUCE 8's
    WebBrowserComponent.

    The page is shown by a helper process of ours (WebKitGTK) whose window this component
    embeds; the helper executable sits next to the module that contains this code. With native
    integration on, window.__JUCE__ exists only in the top frame of a page whose origin is that
    of the address last given to goToURL, and only that page can call the registered functions:
    frames inside it and pages of any other origin have no way to the native side. Each answer
    goes to the page that made the call and to no page that replaced it.
*/
class WebBrowserComponent : public juce::Component
{
public:
    using Options = WebBrowserOptions;
    using EvaluationCallback = std::function<void (EvaluationResult)>;

    explicit WebBrowserComponent (const Options& options = {});
    ~WebBrowserComponent() override;

    /** Shows the page at the address; its origin becomes the one trusted with native calls. */
    void goToURL (const juce::String& url);

    /** Runs a script in the page. The callback, if any, gets the value of its last expression
        or the error, later, on the message thread; it is dropped if this component goes first.
    */
    void evaluateJavascript (const juce::String& script, EvaluationCallback callback = nullptr);

    /** Runs a script in the page only while it is a page of the trusted origin, without a
        result; a page of any other origin never sees it.
    */
    void evaluateJavascriptInTrustedPage (const juce::String& script);

    void resized() override;

private:
    class Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebBrowserComponent)
};

} // namespace vexlo
