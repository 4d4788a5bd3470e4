// The editor's browser settings.

#include "editor/BrowserOptions.h"
#include "editor/support/TemporaryHome.h"
#include "processor/VexloProcessor.h"

#include <gtest/gtest.h>

namespace
{
using namespace vexlo;

TEST (BrowserOptions, NativeIntegrationOnTheWebView2EngineWithItsProfileInTheTemporaryVexloFolder)
{
    // The expected WebView2 user-data folder is the Vexlo child of this temporary home's cache
    // folder, so the profile never lands in the real user's cache.
    test::TemporaryHome home;
    VexloProcessor processor;
    const auto options = makeBrowserOptions (processor);

    EXPECT_TRUE (options.isNativeIntegrationEnabled());
    EXPECT_EQ (options.getBackend(), WebBrowserComponent::Options::Backend::webview2);
    EXPECT_FALSE (options.keepsPageLoadedWhenBrowserIsHidden());
    EXPECT_EQ (options.getWinWebView2Options().getUserDataFolder(), home.cacheFolder().getChildFile ("Vexlo"));

    // Each function the page may call must be registered exactly once. A missing name counts 0,
    // and the name is streamed into the failure message.
    for (const auto* name : { "vexlo.openExternal", "vexlo.getEnv", "vexlo.setEnv", "dawGetPluginInfo",
                              "vexlo.resizeEditor", "vexlo.setEditorBgColor" })
        EXPECT_EQ (options.getNativeFunctions().count (name), 1u) << name;
}

} // namespace
