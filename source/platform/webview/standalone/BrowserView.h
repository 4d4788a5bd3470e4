#pragma once

#include "DownloadRefuser.h"
#include "HelperChannel.h"
#include "NavigationGuard.h"
#include "PageRequestRefuser.h"

#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexlo::helper
{

/** The web view inside a GtkPlug that the plug-in embeds with XEmbed. It runs the plug-in's
    commands and passes on what the page posts, but only for the top frame of a page whose
    origin is the one the plug-in last navigated to. The plug-in's page script and the helper's
    own script in a world of its own are injected only there; only the latter can post to the
    helper, signed with a secret made afresh for every navigation. Frames inside the page,
    pages reached by following a link elsewhere, and anything they do to their own scripts can
    neither call native functions nor receive answers or page events.
*/
class BrowserView
{
public:
    /** The view's end is asked for (the plug-in said quit, or the page cannot be shown) once,
        through onEnd; whoever owns the view then lets it go, outside its callbacks.
    */
    BrowserView (HelperChannel& channel, WebKitWebContext* context, std::function<void()> onEnd);
    ~BrowserView();

    /** The profile that every view of this process shares: cookies, storage and cache under the
        folder, or in memory only without one. The caller owns the reference.
    */
    static WebKitWebContext* makeWebContext (const std::string& userDataFolder);

    /** The X11 window id of the plug, for the plug-in's XEmbed component. */
    unsigned long getPlugWindowId() const;

    void handleFrame (const helperframes::Frame& frame);

private:
    void navigate (const std::string& address);
    void showBlankPage();
    void evaluate (const std::string& payload);
    void evaluateIfTrusted (const std::string& script);
    void deliverAnswer (const std::string& payload);
    void installScripts();
    bool pageIsTrusted() const;
    void end();

    static gboolean scriptMessageReceived (WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
    static void loadChanged (WebKitWebView*, WebKitLoadEvent, gpointer self);
    static void webProcessTerminated (WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    void sendToPlugIn (std::string message, WebKitScriptMessageReply* reply);
    void pageMessageDone();
    static void evaluationFinished (GObject* view, GAsyncResult* result, gpointer request);

    HelperChannel& channel;
    std::function<void()> onEnd;
    WebKitUserContentManager* contentManager = nullptr;
    WebKitWebView* webView = nullptr;
    GtkWidget* plug = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    std::unique_ptr<NavigationGuard> navigationGuard;
    std::unique_ptr<DownloadRefuser> downloadRefuser;
    std::unique_ptr<PageRequestRefuser> pageRequestRefuser;
    std::string trustedOrigin;
    std::string secret;
    std::vector<std::string> pageScripts;

    // Page messages are answered (so the page's script posts its next one) only once the
    // plug-in is done with them; no more than helperframes::maximumPageMessagesInFlight are
    // with the plug-in at a time, and the rest wait here, each with its reply.
    struct HeldMessage
    {
        std::string text;
        WebKitScriptMessageReply* reply;
    };

    std::deque<WebKitScriptMessageReply*> withPlugIn;
    std::deque<HeldMessage> held;
    int webProcessEndsWithoutLoad = 0;
    guint reloadDeadline = 0;
};

} // namespace vexlo::helper
