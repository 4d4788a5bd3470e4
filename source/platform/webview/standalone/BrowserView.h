#pragma once

#include "HelperChannel.h"

#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <string>

namespace vexlo::helper
{

/** The web view inside a GtkPlug that the plug-in embeds with XEmbed. It runs the plug-in's
    commands and passes on what the page posts, but only for a page whose origin is the one
    the plug-in last navigated to: a page reached by following a link elsewhere can neither
    call native functions nor receive their answers.
*/
class BrowserView
{
public:
    BrowserView (HelperChannel& channel, const std::string& userDataFolder);
    ~BrowserView();

    /** The X11 window id of the plug, for the plug-in's XEmbed component. */
    unsigned long getPlugWindowId() const;

    void handleFrame (const helperframes::Frame& frame);

private:
    void navigate (const std::string& address);
    void evaluate (const std::string& payload);
    void evaluateIfTrusted (const std::string& script);
    bool pageIsTrusted() const;

    static void scriptMessageReceived (WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
    static void evaluationFinished (GObject* view, GAsyncResult* result, gpointer request);

    HelperChannel& channel;
    WebKitUserContentManager* contentManager = nullptr;
    WebKitWebView* webView = nullptr;
    GtkWidget* plug = nullptr;
    std::string trustedOrigin;
};

} // namespace vexlo::helper
