/*
 * Each builder copies the options, changes one setting in the copy and returns it, leaving the
 * original as it was, so calls chain and one base can yield several variants.
 */
#include "platform/webview/WebBrowserOptions.h"

namespace vexlo
{

WebBrowserOptions::WinWebView2 WebBrowserOptions::WinWebView2::withUserDataFolder (const juce::File& folder) const
{
    auto copy = *this;
    copy.userDataFolder = folder;
    return copy;
}

WebBrowserOptions WebBrowserOptions::withBackend (Backend newBackend) const
{
    auto copy = *this;
    copy.backend = newBackend;
    return copy;
}

WebBrowserOptions WebBrowserOptions::withNativeIntegrationEnabled (bool enabled) const
{
    auto copy = *this;
    copy.nativeIntegration = enabled;
    return copy;
}

WebBrowserOptions WebBrowserOptions::withNativeFunction (const juce::Identifier& name, NativeFunction function) const
{
    auto copy = *this;
    // Keyed by the name's text: registering a name again replaces the function given earlier
    // rather than adding a second.
    copy.nativeFunctions[name.toString()] = std::move (function);
    return copy;
}

WebBrowserOptions WebBrowserOptions::withWinWebView2Options (const WinWebView2& options) const
{
    auto copy = *this;
    copy.webView2 = options;
    return copy;
}

WebBrowserOptions WebBrowserOptions::withKeepPageLoadedWhenBrowserIsHidden() const
{
    auto copy = *this;
    copy.keepPageLoaded = true;
    return copy;
}

} // namespace vexlo
