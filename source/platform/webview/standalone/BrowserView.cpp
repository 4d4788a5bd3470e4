#include "BrowserView.h"

#include "BridgeScripts.h"
#include "PageOrigin.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace vexlo::helper
{

namespace
{
    struct PendingEvaluation
    {
        HelperChannel* channel;
        std::string requestId;
    };

    /** Lets the page's script post its next message. */
    void answerPageMessage (WebKitScriptMessageReply* reply)
    {
        static JSCContext* const context = jsc_context_new();
        auto* nothing = jsc_value_new_undefined (context);
        webkit_script_message_reply_return_value (reply, nothing);
        g_object_unref (nothing);
        webkit_script_message_reply_unref (reply);
    }

    /** A page whose web process keeps dying as it loads is given up on after this many tries. */
    constexpr int maximumWebProcessEndsWithoutLoad = 5;
}

WebKitWebContext* BrowserView::makeWebContext (const std::string& userDataFolder)
{
    // Without a folder the profile lives in memory only.
    auto* dataManager = userDataFolder.empty()
                          ? webkit_website_data_manager_new_ephemeral()
                          : webkit_website_data_manager_new ("base-data-directory", userDataFolder.c_str(),
                                                             "base-cache-directory", userDataFolder.c_str(),
                                                             nullptr);

    // WebKit keeps cookies in memory unless told where to store them; a sign-in must survive
    // closing the window, which ends this process.
    if (! userDataFolder.empty())
        webkit_cookie_manager_set_persistent_storage (webkit_website_data_manager_get_cookie_manager (dataManager),
                                                      (userDataFolder + "/cookies.sqlite").c_str(),
                                                      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    auto* context = webkit_web_context_new_with_website_data_manager (dataManager);
    g_object_unref (dataManager);
    return context;
}

BrowserView::BrowserView (HelperChannel& channelToUse, WebKitWebContext* context, std::function<void()> onEndToUse)
    : channel (channelToUse), onEnd (std::move (onEndToUse))
{
    contentManager = webkit_user_content_manager_new();

    // The handler exists only in the bridge world: no script of any page or frame can post to it.
    // Its posts are answered, which is how the page's script knows when it may post again.
    webkit_user_content_manager_register_script_message_handler_with_reply (contentManager, bridgeHandler, bridgeWorld);
    g_signal_connect (contentManager, (std::string ("script-message-with-reply-received::") + bridgeHandler).c_str(),
                      G_CALLBACK (scriptMessageReceived), this);

    auto* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    // A page kept alive in the back/forward cache would come back with the bridge of its first
    // visit, whose secret is long replaced: its calls would go unanswered for good.
    webkit_settings_set_enable_page_cache (settings, FALSE);

    webView = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW,
                                             "web-context", context,
                                             "user-content-manager", contentManager,
                                             "settings", settings,
                                             nullptr));
    g_object_unref (settings);

    navigationGuard = std::make_unique<NavigationGuard> (webView);
    downloadRefuser = std::make_unique<DownloadRefuser> (webView);
    pageRequestRefuser = std::make_unique<PageRequestRefuser> (webView);
    g_signal_connect (webView, "load-changed", G_CALLBACK (loadChanged), this);
    g_signal_connect (webView, "web-process-terminated", G_CALLBACK (webProcessTerminated), this);

    plug = gtk_plug_new (0);
    gtk_container_add (GTK_CONTAINER (plug), GTK_WIDGET (webView));

    // When the editor lets go of the window, GTK would destroy the plug (and the view in it)
    // while frames may still arrive; it lives until this object goes instead.
    g_signal_connect (plug, "delete-event", G_CALLBACK (gtk_true), nullptr);
    gtk_widget_show_all (plug);
}

BrowserView::~BrowserView()
{
    // The process goes on serving other views: nothing WebKit still has on its way may reach
    // this one, its channel or its pending scripts.
    g_cancellable_cancel (cancellable);
    g_object_unref (cancellable);
    g_signal_handlers_disconnect_by_data (webView, this);
    g_signal_handlers_disconnect_by_data (contentManager, this);

    pageRequestRefuser = nullptr;
    downloadRefuser = nullptr;
    navigationGuard = nullptr;
    if (reloadDeadline != 0)
        g_source_remove (reloadDeadline);

    for (auto* reply : withPlugIn)
        webkit_script_message_reply_unref (reply);

    for (auto& message : held)
        webkit_script_message_reply_unref (message.reply);

    gtk_widget_destroy (plug);
    g_object_unref (contentManager);
}

void BrowserView::end()
{
    if (onEnd != nullptr)
        std::exchange (onEnd, nullptr)();
}

unsigned long BrowserView::getPlugWindowId() const
{
    return static_cast<unsigned long> (gtk_plug_get_id (GTK_PLUG (plug)));
}

void BrowserView::handleFrame (const helperframes::Frame& frame)
{
    using helperframes::FrameType;

    switch (frame.type)
    {
        case FrameType::addUserScript:     pageScripts.push_back (frame.payload); break;
        case FrameType::navigate:          navigate (frame.payload); break;
        case FrameType::showBlankPage:     showBlankPage(); break;
        case FrameType::evaluate:          evaluate (frame.payload); break;
        case FrameType::evaluateIfTrusted: evaluateIfTrusted (frame.payload); break;
        case FrameType::answer:            deliverAnswer (frame.payload); break;
        case FrameType::pageMessageDone:   pageMessageDone(); break;
        case FrameType::quit:              end(); break;

        case FrameType::ready:
        case FrameType::pageMessage:
        case FrameType::evaluationResult:
        case FrameType::pageLoaded:
        default:
            break;
    }
}

void BrowserView::navigate (const std::string& address)
{
    // The navigation log: one line per page the plug-in asks for.
    std::fprintf (stderr, "vexlo-webview-helper: navigate %s\n", address.c_str());
    std::fflush (stderr);

    trustedOrigin = originOf (address.c_str());
    secret = makeSecret();
    installScripts();
    navigationGuard->plugInLoads (address.c_str(), trustedOrigin);
    webkit_web_view_load_uri (webView, address.c_str());
}

void BrowserView::showBlankPage()
{
    navigationGuard->plugInLoads ("about:blank", trustedOrigin);
    webkit_web_view_load_uri (webView, "about:blank");
}

void BrowserView::installScripts()
{
    // Replaced for every navigation: the new secret holds from the next document on, and a
    // message signed with an older one is not passed on.
    webkit_user_content_manager_remove_all_scripts (contentManager);

    if (pageScripts.empty() || trustedOrigin.empty() || secret.empty())
        return;

    const auto add = [this] (const std::string& source, const char* world)
    {
        // No world name means the page's own world.
        auto* script = world != nullptr
                         ? webkit_user_script_new_for_world (source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
                         : webkit_user_script_new (source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script (contentManager, script);
        webkit_user_script_unref (script);
    };

    add (makeBridgeWorldScript (trustedOrigin, secret, helperframes::maximumPageMessageSize), bridgeWorld);

    for (const auto& pageScript : pageScripts)
        add (guardPageScript (pageScript, trustedOrigin), nullptr);
}

bool BrowserView::pageIsTrusted() const
{
    // The document on show, not one that is only being asked for: a navigation that has not
    // replaced the page yet (or never will) leaves its calls and answers flowing.
    return ! trustedOrigin.empty() && navigationGuard->getShownOrigin() == trustedOrigin;
}

void BrowserView::evaluate (const std::string& payload)
{
    const auto separator = payload.find ('\n');

    if (separator == std::string::npos)
        return;

    const auto requestId = payload.substr (0, separator);
    const auto script = payload.substr (separator + 1);
    const auto wantsResult = requestId != "0";

    webkit_web_view_evaluate_javascript (webView, script.data(), static_cast<gssize> (script.size()),
                                         nullptr, nullptr, wantsResult ? cancellable : nullptr,
                                         wantsResult ? evaluationFinished : nullptr,
                                         wantsResult ? new PendingEvaluation { &channel, requestId } : nullptr);
}

void BrowserView::evaluateIfTrusted (const std::string& script)
{
    if (! pageIsTrusted())
        return;

    // Checked again inside the page, where a navigation cannot slip in between check and run.
    const auto guarded = "if(window.location.origin===" + quoteForScript (trustedOrigin) + "){" + script + "\n}";

    webkit_web_view_evaluate_javascript (webView, guarded.data(), static_cast<gssize> (guarded.size()),
                                         nullptr, nullptr, nullptr, nullptr, nullptr);
}

void BrowserView::deliverAnswer (const std::string& payload)
{
    const auto separator = payload.find ('\n');

    if (separator == std::string::npos || ! pageIsTrusted())
        return;

    // The script in the bridge world hands it on only if the page is still the generation
    // that made the call; a page that has replaced it never sees it.
    const std::string_view whole (payload);
    const auto script = makeAnswerScript (whole.substr (0, separator), whole.substr (separator + 1));

    webkit_web_view_evaluate_javascript (webView, script.data(), static_cast<gssize> (script.size()),
                                         bridgeWorld, nullptr, nullptr, nullptr, nullptr);
}

void BrowserView::evaluationFinished (GObject* view, GAsyncResult* result, gpointer data)
{
    auto* request = static_cast<PendingEvaluation*> (data);
    GError* error = nullptr;
    auto* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (view), result, &error);

    // Its view is gone, and the channel with it.
    if (g_error_matches (error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    {
        g_error_free (error);
        delete request;
        return;
    }

    auto reply = request->requestId + "\n";

    if (value == nullptr)
    {
        reply += "0";
        reply += error != nullptr ? error->message : "unknown error";
    }
    else
    {
        reply += "1";

        if (! jsc_value_is_undefined (value))
        {
            if (auto* json = jsc_value_to_json (value, 0))
            {
                reply += json;
                g_free (json);
            }
        }

        g_object_unref (value);
    }

    if (error != nullptr)
        g_error_free (error);

    // Too large for a frame: the caller gets an error rather than nothing.
    if (reply.size() > helperframes::maximumPayloadSize)
        reply = request->requestId + "\n0result too large to send";

    request->channel->send (helperframes::FrameType::evaluationResult, reply);
    delete request;
}

gboolean BrowserView::scriptMessageReceived (WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self)
{
    auto& view = *static_cast<BrowserView*> (self);

    // Every post is answered: one passed on once the plug-in is done with it, any other now.
    struct AnswerUnlessPassedOn
    {
        WebKitScriptMessageReply* reply;
        ~AnswerUnlessPassedOn()  { if (reply != nullptr) answerPageMessage (reply); }
    } pending { webkit_script_message_reply_ref (reply) };

    if (! view.pageIsTrusted())
        return TRUE;

    if (value == nullptr || ! jsc_value_is_string (value) || view.secret.empty())
        return TRUE;

    // Secret, generation and text, on lines of their own; the plug-in gets generation and text.
    // Taken as octets with their length: a NUL inside must not end the text early.
    auto* bytes = jsc_value_to_string_as_bytes (value);
    gsize size = 0;
    const auto* data = static_cast<const char*> (g_bytes_get_data (bytes, &size));
    const std::string_view received (data != nullptr ? data : "", data != nullptr ? size : 0);
    const auto expected = view.secret + "\n";

    if (received.size() > expected.size() && received.compare (0, expected.size(), expected) == 0)
    {
        const auto payload = received.substr (expected.size());
        const auto separator = payload.find ('\n');

        // The limit counts UTF-8 octets, as the plug-in does. No JSON text holds a raw NUL,
        // and past one the plug-in could not carry the text whole: such a message is no call.
        if (separator != std::string_view::npos
            && payload.size() - separator - 1 <= helperframes::maximumPageMessageSize
            && payload.find ('\0') == std::string_view::npos)
            view.sendToPlugIn (std::string (payload), std::exchange (pending.reply, nullptr));
    }

    g_bytes_unref (bytes);
    return TRUE;
}

void BrowserView::sendToPlugIn (std::string message, WebKitScriptMessageReply* reply)
{
    if (withPlugIn.size() >= static_cast<size_t> (helperframes::maximumPageMessagesInFlight))
    {
        held.push_back ({ std::move (message), reply });
        return;
    }

    channel.send (helperframes::FrameType::pageMessage, message);
    withPlugIn.push_back (reply);
}

void BrowserView::pageMessageDone()
{
    if (withPlugIn.empty())
        return;

    answerPageMessage (withPlugIn.front());
    withPlugIn.pop_front();

    if (! held.empty())
    {
        auto next = std::move (held.front());
        held.pop_front();
        sendToPlugIn (std::move (next.text), next.reply);
    }
}

void BrowserView::loadChanged (WebKitWebView*, WebKitLoadEvent event, gpointer self)
{
    auto& view = *static_cast<BrowserView*> (self);

    if (event != WEBKIT_LOAD_FINISHED)
        return;

    view.webProcessEndsWithoutLoad = 0;

    if (view.reloadDeadline != 0)
        g_source_remove (std::exchange (view.reloadDeadline, 0u));

    view.channel.send (helperframes::FrameType::pageLoaded, {});
}

void BrowserView::webProcessTerminated (WebKitWebView* webView, WebKitWebProcessTerminationReason reason, gpointer self)
{
    auto& view = *static_cast<BrowserView*> (self);

    std::fprintf (stderr, "vexlo-webview-helper: the web process ended (%d)\n", static_cast<int> (reason));
    std::fflush (stderr);

    // A page that takes its web process down every time it loads is not loaded for ever: this
    // process ends instead, and the plug-in, which bounds its own restarts, decides what next.
    if (++view.webProcessEndsWithoutLoad > maximumWebProcessEndsWithoutLoad)
    {
        view.end();
        return;
    }

    // Should no page have loaded again within a while, this process ends, and the plug-in
    // starts a new one that shows it.
    if (view.reloadDeadline != 0)
        g_source_remove (view.reloadDeadline);

    view.reloadDeadline = g_timeout_add_seconds (10, +[] (gpointer self) -> gboolean
                                                 {
                                                     static_cast<BrowserView*> (self)->reloadDeadline = 0;
                                                     static_cast<BrowserView*> (self)->end();
                                                     return G_SOURCE_REMOVE;
                                                 },
                                                 &view);

    // The same page, with the same secret and the same trusted origin, in a new web process.
    view.navigationGuard->plugInReloads();
    webkit_web_view_reload (webView);
}

} // namespace vexlo::helper
