/*
 * Builds the editor's browser settings and binds every name the page can call to a handler.
 * Handlers come in shapes by what they need. A few take only the page's arguments and completion.
 * The others are wrapped by withProcessor, withDawBridge or withDawBridgeAndProcessor, which
 * capture the processor, the DAW worker or both once here and pass them to the handler on each
 * call. Each wrapper only forwards; the handler answers through the completion it receives, at
 * once or later.
 */
#include "editor/BrowserOptions.h"

#include "platform/TemporaryFolder.h"
#include "editor/handlers/DawBridgeBinding.h"
#include "editor/handlers/DawQueryHandlers.h"
#include "editor/handlers/DawTransportHandlers.h"
#include "editor/handlers/EnvironmentHandlers.h"
#include "editor/handlers/ExportHandlers.h"
#include "editor/handlers/GeneralHandlers.h"
#include "editor/handlers/MarkerHandlers.h"
#include "editor/handlers/PlaybackHandlers.h"
#include "editor/handlers/RecordingHandlers.h"
#include "editor/handlers/TrackHandlers.h"
#include "editor/handlers/TransportHandlers.h"
#include "editor/handlers/UploadHandlers.h"
#include "editor/handlers/WindowHandlers.h"
#include "processor/VexloProcessor.h"

namespace vexlo
{

namespace
{
    using ProcessorHandler = void (*) (VexloProcessor&, const juce::Array<juce::var>&, NativeFunctionCompletion);

    /** A native function that calls the handler with the processor it was made for. */
    NativeFunction withProcessor (VexloProcessor* processor, ProcessorHandler handler)
    {
        // The processor pointer and the function pointer are copied into the lambda. The processor
        // is dereferenced only when the page calls, so it must still be alive then.
        return [processor, handler] (const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
        {
            // The completion is moved on because answering it is the handler's job, whether that
            // happens now or later.
            handler (*processor, args, std::move (completion));
        };
    }
}

WebBrowserComponent::Options makeBrowserOptions (VexloProcessor& processor)
{
    using Options = WebBrowserComponent::Options;
    // Both pointers are taken once, so every function below works with the processor and DAW
    // worker that exist at this moment. A dawBridge replaced afterwards is not seen by functions
    // already made.
    auto* const p = &processor;
    auto* const bridge = processor.dawBridge.get();

    // WebView2 keeps its user data in the folder that getTemporaryFolder returns.
    const auto webView2 = Options::WinWebView2()
                              .withUserDataFolder (getTemporaryFolder());

    // Native integration must be on for the page to reach any of the functions below, and the
    // backend is fixed to WebView2 so the options above apply. "vexlo.openExternal" and
    // "vexlo.getEnv" need nothing from the processor, so they are passed as they are. "dawSeek"
    // and "vexlo.seekTo" lead to the same seek. "vexlo.clearRange" is the one function given both
    // the worker and the processor.
    return Options()
        .withNativeIntegrationEnabled()
        .withBackend (Options::Backend::webview2)
        .withWinWebView2Options (webView2)
        .withNativeFunction ("vexlo.openExternal", handleOpenExternal)
        .withNativeFunction ("vexlo.getEnv", handleGetEnv)
        .withNativeFunction ("vexlo.setEnv", withProcessor (p, handleSetEnv))
        .withNativeFunction ("dawGetPluginInfo", withProcessor (p, handleDawGetPluginInfo))
        .withNativeFunction ("dawGetSessionName", withDawBridge (bridge, handleDawGetSessionName))
        .withNativeFunction ("dawGetStatus", withDawBridge (bridge, handleDawGetStatus))
        .withNativeFunction ("dawGetTransportPosition", withDawBridge (bridge, handleDawGetTransportPosition))
        .withNativeFunction ("dawTogglePlay", withDawBridge (bridge, handleDawTogglePlay))
        .withNativeFunction ("dawSeek", withDawBridge (bridge, handleDawSeek))
        .withNativeFunction ("vexlo.setTrackData", withProcessor (p, handleSetTrackData))
        .withNativeFunction ("vexlo.prefetch", withProcessor (p, handlePrefetch))
        .withNativeFunction ("vexlo.seekTo", withDawBridge (bridge, handleSeekTo))
        .withNativeFunction ("vexlo.setPlayMode", withProcessor (p, handleSetPlayMode))
        .withNativeFunction ("vexlo.setReferenceGain", withProcessor (p, handleSetReferenceGain))
        .withNativeFunction ("vexlo.unload", withProcessor (p, handleUnload))
        .withNativeFunction ("vexlo.setRange", withDawBridge (bridge, handleSetRange))
        .withNativeFunction ("vexlo.toggleLoop", withDawBridge (bridge, handleToggleLoop))
        .withNativeFunction ("vexlo.clearRange", withDawBridgeAndProcessor (bridge, p, handleClearRange))
        .withNativeFunction ("vexlo.exportFromDaw", withDawBridge (bridge, handleExportFromDaw))
        .withNativeFunction ("vexlo.uploadBlock", withDawBridge (bridge, handleUploadBlock))
        .withNativeFunction ("vexlo.cleanupTemp", withDawBridge (bridge, handleCleanupTemp))
        .withNativeFunction ("vexlo.recStart", withProcessor (p, handleRecStart))
        .withNativeFunction ("vexlo.recStop", withProcessor (p, handleRecStop))
        .withNativeFunction ("vexlo.recCancel", withProcessor (p, handleRecCancel))
        .withNativeFunction ("vexlo.getTransport", withProcessor (p, handleGetTransport))
        .withNativeFunction ("vexlo.getSessionTempo", withProcessor (p, handleGetSessionTempo))
        .withNativeFunction ("vexlo.resizeEditor", withProcessor (p, handleResizeEditor))
        .withNativeFunction ("vexlo.setEditorBgColor", withProcessor (p, handleSetEditorBgColor))
        .withNativeFunction ("vexlo.listMarkers", withDawBridge (bridge, handleListMarkers))
        .withNativeFunction ("vexlo.createMarkers", withDawBridge (bridge, handleCreateMarkers))
        .withNativeFunction ("vexlo.clearMarkers", withDawBridge (bridge, handleClearMarkers));
}

} // namespace vexlo
