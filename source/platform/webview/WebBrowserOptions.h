#pragma once

#include "platform/webview/NativeFunction.h"

#include <juce_core/juce_core.h>

#include <map>

namespace vexlo
{

/** How a WebBrowserComponent is set up, with the same builder calls as JUCE 8's
    WebBrowserComponent::Options. Every with... call returns a changed copy.
*/
class WebBrowserOptions
{
public:
    /** The browser engine. Only one exists on this platform; the choice is kept so that the
        options read as they do where the Edge WebView2 engine is chosen.
    */
    enum class Backend
    {
        defaultBackend,
        webview2
    };

    /** Settings of the WebView2 engine that have an equivalent here. */
    class WinWebView2
    {
    public:
        /** Where the engine keeps its profile (cookies, storage, cache). */
        [[nodiscard]] WinWebView2 withUserDataFolder (const juce::File& folder) const;

        juce::File getUserDataFolder() const  { return userDataFolder; }

    private:
        juce::File userDataFolder;
    };

    [[nodiscard]] WebBrowserOptions withBackend (Backend backend) const;
    [[nodiscard]] WebBrowserOptions withNativeIntegrationEnabled (bool enabled = true) const;
    [[nodiscard]] WebBrowserOptions withNativeFunction (const juce::Identifier& name, NativeFunction function) const;
    [[nodiscard]] WebBrowserOptions withWinWebView2Options (const WinWebView2& options) const;

    /** Without this, the view shows "about:blank" while it is not on screen and returns to
        its page when it is shown again.
    */
    [[nodiscard]] WebBrowserOptions withKeepPageLoadedWhenBrowserIsHidden() const;

    Backend getBackend() const noexcept                    { return backend; }
    bool isNativeIntegrationEnabled() const noexcept       { return nativeIntegration; }
    bool keepsPageLoadedWhenBrowserIsHidden() const noexcept { return keepPageLoaded; }
    const WinWebView2& getWinWebView2Options() const noexcept { return webView2; }

    /** The registered functions, by name. */
    const std::map<juce::String, NativeFunction>& getNativeFunctions() const noexcept  { return nativeFunctions; }

private:
    Backend backend = Backend::defaultBackend;
    bool nativeIntegration = false;
    bool keepPageLoaded = false;
    WinWebView2 webView2;
    std::map<juce::String, NativeFunction> nativeFunctions;
};

} // namespace vexlo
