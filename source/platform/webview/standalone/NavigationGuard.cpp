#include "NavigationGuard.h"

#include "BridgeScripts.h"
#include "PageOrigin.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

namespace vexlo::helper
{

namespace
{
    /** The handler, in the helper's own script world, by which the trusted document names the
        navigations it starts.
    */
    constexpr const char* announcementHandler = "vexloNavigation";

    /** Enough for every frame of a page to ask at the same moment; older ones are long decided. */
    constexpr size_t maximumRemembered = 64;

    /** A navigation the trusted document named but never started is forgotten among these. */
    constexpr size_t maximumAnnouncements = 16;

    /** Tries at the plug-in's own load when something cancelled it before it landed. */
    constexpr int maximumOwnLoadRetries = 20;

    /** How soon the plug-in's load is asked for again once the page it replaces tried to
        navigate meanwhile.
    */
    constexpr guint ownLoadCheckMs = 250;

    // Runs in the helper's world, where the page's scripts cannot reach it. The navigation
    // object tells a document about a navigation of its window only when a document of the
    // same origin started it, never when a frame of another origin did.
    constexpr const char* announcerScript = R"JS(
(function () {
  "use strict";

  if (window.location.origin !== %ORIGIN% || !window.navigation)
    return;

  const handler = window.webkit.messageHandlers[%HANDLER%];

  window.navigation.addEventListener("navigate", function (event) {
    if (!event.destination.sameDocument && event.navigationType !== "traverse")
      handler.postMessage(event.destination.url);
  });
})();
)JS";

    std::string replaced (std::string text, std::string_view name, const std::string& value)
    {
        const auto at = text.find (name);
        return text.replace (at, name.size(), value);
    }

    /** The address as WebKit writes it in a request, without its fragment. */
    std::string normalised (const char* address)
    {
        auto* request = webkit_uri_request_new (address);
        std::string result (webkit_uri_request_get_uri (request));
        g_object_unref (request);
        return result.substr (0, result.find ('#'));
    }

    bool sameAddress (const char* address, const std::string& normalisedAddress)
    {
        return address != nullptr && normalised (address) == normalisedAddress;
    }

    /** Schemes a document of this view may be loaded from; any other (mailto:, a custom
        scheme, file:) would start another program or show an error page.
    */
    bool isNavigableScheme (const char* address)
    {
        const auto* scheme = g_uri_peek_scheme (address);
        const std::string_view name (scheme != nullptr ? scheme : "");
        return name == "http" || name == "https" || name == "about" || name == "data" || name == "blob";
    }

    void enableNavigationApi (WebKitWebView* view)
    {
        auto* settings = webkit_web_view_get_settings (view);
        auto* features = webkit_settings_get_all_features();

        for (gsize i = 0; i < webkit_feature_list_get_length (features); ++i)
        {
            auto* feature = webkit_feature_list_get (features, i);

            if (std::string_view (webkit_feature_get_identifier (feature)) == "NavigationAPI")
                webkit_settings_set_feature_enabled (settings, feature, TRUE);
        }

        webkit_feature_list_unref (features);
    }

    void logRefusal (const char* what, const char* address)
    {
        std::fprintf (stderr, "vexlo-webview-helper: refused %s %s\n", what, address != nullptr ? address : "");
        std::fflush (stderr);
    }
}

NavigationGuard::NavigationGuard (WebKitWebView* viewToGuard)
    : view (viewToGuard),
      contentManager (webkit_web_view_get_user_content_manager (viewToGuard))
{
    enableNavigationApi (view);

    webkit_user_content_manager_register_script_message_handler_in_world (contentManager, announcementHandler, bridgeWorld);
    g_signal_connect (contentManager, (std::string ("script-message-received::") + announcementHandler).c_str(),
                      G_CALLBACK (announced), this);

    g_signal_connect (view, "decide-policy", G_CALLBACK (decidePolicy), this);
    g_signal_connect (view, "load-changed", G_CALLBACK (loadChanged), this);
    g_signal_connect (view, "load-failed", G_CALLBACK (loadFailed), this);
}

NavigationGuard::~NavigationGuard()
{
    if (restoreSource != 0)
        g_source_remove (restoreSource);

    if (ownLoadCheck != 0)
        g_source_remove (ownLoadCheck);

    g_signal_handlers_disconnect_by_data (view, this);
    g_signal_handlers_disconnect_by_data (contentManager, this);
    webkit_user_content_manager_unregister_script_message_handler_in_world (contentManager, announcementHandler, bridgeWorld);

    if (announcer != nullptr)
        webkit_user_script_unref (announcer);
}

void NavigationGuard::plugInLoads (const char* address, const std::string& newTrustedOrigin)
{
    if (! trustedOrigin.empty() && trustedOrigin != newTrustedOrigin)
        formerlyTrusted.insert (trustedOrigin);

    formerlyTrusted.erase (newTrustedOrigin);
    trustedOrigin = newTrustedOrigin;
    ownAddress = normalised (address);
    ownRequest = address;
    ownLoadInProgress = true;
    clearingForOwnLoad = false;
    ownLoadRetries = 0;
    announcements.clear();
    installAnnouncer();
}

void NavigationGuard::plugInReloads()
{
    if (const auto* address = webkit_web_view_get_uri (view))
    {
        ownAddress = normalised (address);
        ownRequest = address;
    }

    ownLoadInProgress = true;
}

void NavigationGuard::installAnnouncer()
{
    if (announcer != nullptr)
    {
        webkit_user_content_manager_remove_script (contentManager, announcer);
        webkit_user_script_unref (std::exchange (announcer, nullptr));
    }

    if (trustedOrigin.empty())
        return;

    const auto source = replaced (replaced (announcerScript, "%ORIGIN%", quoteForScript (trustedOrigin)),
                                  "%HANDLER%", quoteForScript (announcementHandler));

    announcer = webkit_user_script_new_for_world (source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script (contentManager, announcer);
}

bool NavigationGuard::isGuarding() const
{
    return ownLoadInProgress || (! trustedOrigin.empty() && shownOrigin == trustedOrigin);
}

bool NavigationGuard::mayReturnTo (const char* address) const
{
    const auto origin = originOf (address);
    return ! origin.empty() && (origin == trustedOrigin || formerlyTrusted.count (origin) == 0);
}

NavigationGuard::Starter NavigationGuard::starterOf (const char* address) const
{
    const auto wanted = normalised (address);

    for (auto action = recent.rbegin(); action != recent.rend(); ++action)
        if (action->address == wanted)
            return action->starter;

    return mainStarter;
}

bool NavigationGuard::decideNavigationAction (WebKitNavigationAction* action)
{
    const auto* address = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));

    if (address == nullptr)
        return false;

    if (! isNavigableScheme (address))
    {
        logRefusal ("a navigation to", address);
        return true;
    }

    const auto type = webkit_navigation_action_get_navigation_type (action);

    if (type == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD && ! mayReturnTo (address))
        return true;

    // A redirect belongs to a navigation already judged.
    if (webkit_navigation_action_is_redirect (action))
        return false;

    const auto own = normalised (address);

    // The page being replaced is on its way out: nothing it or its frames start may take the
    // place of the plug-in's own load.
    if (ownLoadInProgress && own != ownAddress && ! (clearingForOwnLoad && own == "about:blank"))
    {
        logRefusal ("during the plug-in's load a navigation to", address);
        checkOwnLoadSoon();
        return true;
    }

    auto starter = Starter::unknown;

    if (ownLoadInProgress)
    {
        starter = Starter::plugIn;
    }
    else if (auto announcement = std::find (announcements.begin(), announcements.end(), own); announcement != announcements.end())
    {
        announcements.erase (announcement);
        starter = Starter::trustedDocument;
    }
    else if (type == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD)
    {
        starter = Starter::history;
    }
    else if (webkit_navigation_action_is_user_gesture (action))
    {
        starter = Starter::user;
    }

    // A document that needs no response would replace the page before it could be judged.
    // WebKit does not say whether it is for the top window or a frame, so while the trusted
    // page is on show no frame is sent to about:blank either; a frame's first, empty document
    // is no navigation and stays as it is.
    if (starter != Starter::plugIn && isGuarding() && own != "about:srcdoc" && g_str_has_prefix (own.c_str(), "about:"))
    {
        logRefusal ("while the trusted page is on show a navigation to", address);
        return true;
    }

    recent.push_back ({ own, starter });

    if (recent.size() > maximumRemembered)
        recent.pop_front();

    return false;
}

bool NavigationGuard::mayReplaceThePage (const char* address) const
{
    if (! isGuarding())
        return true;

    // Without a redirect, the response is for the navigation asked about under its address,
    // whichever other frame asked about another between that and the start of its load.
    const auto starter = mainRedirected ? mainStarter : starterOf (address);

    switch (starter)
    {
        case Starter::plugIn:
        case Starter::trustedDocument:
        case Starter::user:
            return true;

        case Starter::history:
            return originOf (address) == trustedOrigin;

        case Starter::unknown:
        default:
            return false;
    }
}

gboolean NavigationGuard::decidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self)
{
    auto& guard = *static_cast<NavigationGuard*> (self);

    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    {
        if (! guard.decideNavigationAction (webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision))))
            return FALSE;

        webkit_policy_decision_ignore (decision);
        return TRUE;
    }

    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;

    auto* response = WEBKIT_RESPONSE_POLICY_DECISION (decision);

    if (! webkit_response_policy_decision_is_main_frame_main_resource (response))
        return FALSE;

    const auto* address = webkit_uri_request_get_uri (webkit_response_policy_decision_get_request (response));
    guard.mainJudged = true;

    if (address != nullptr && guard.mayReplaceThePage (address))
        return FALSE;

    logRefusal ("to let a frame take the window to", address);
    webkit_policy_decision_ignore (decision);
    return TRUE;
}

void NavigationGuard::loadChanged (WebKitWebView* view, WebKitLoadEvent event, gpointer self)
{
    // Only the main frame's loads are reported here.
    auto& guard = *static_cast<NavigationGuard*> (self);

    switch (event)
    {
        case WEBKIT_LOAD_STARTED:
            // The navigation asked about last is the one whose load starts, unless another
            // frame asked about one in between.
            guard.mainStarter = guard.recent.empty() ? Starter::unknown : guard.recent.back().starter;
            guard.mainRedirected = false;
            guard.mainJudged = false;
            break;

        case WEBKIT_LOAD_REDIRECTED:
            guard.mainRedirected = true;
            break;

        case WEBKIT_LOAD_COMMITTED:
        {
            const auto* address = webkit_web_view_get_uri (view);

            // The page whose frames kept cancelling the plug-in's load is gone, and with it
            // every timer of theirs: the load is asked for again.
            if (guard.clearingForOwnLoad && sameAddress (address, "about:blank"))
            {
                guard.clearingForOwnLoad = false;
                guard.shownOrigin.clear();
                guard.recent.clear();
                guard.loadOwnAddressSoon (false);
                break;
            }

            const auto own = guard.ownLoadInProgress && sameAddress (address, guard.ownAddress);

            // A document that needed no response (about:blank) was never asked about: it stays
            // only if the plug-in loaded it.
            const auto mustGo = ! guard.mainJudged && guard.isGuarding() && ! own;

            guard.shownOrigin = originOf (address);
            guard.ownLoadInProgress = false;
            guard.recent.clear();

            if (mustGo)
            {
                logRefusal ("a document that replaced the trusted page:", address);
                guard.restoreTrustedPage();
            }

            break;
        }

        case WEBKIT_LOAD_FINISHED:
        default:
            break;
    }
}

gboolean NavigationGuard::loadFailed (WebKitWebView*, WebKitLoadEvent, gchar* address, GError* error, gpointer self)
{
    auto& guard = *static_cast<NavigationGuard*> (self);

    if (guard.ownLoadInProgress && guard.mainStarter == Starter::plugIn)
    {
        // A navigation that a frame of the page on show scheduled stops a load under way before
        // anyone is asked about it. The page is cleared first, which ends the frames' timers,
        // and the load asked for again.
        if ((g_error_matches (error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)
             || g_error_matches (error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
            && guard.ownLoadRetries++ < maximumOwnLoadRetries)
        {
            guard.loadOwnAddressSoon (true);
            return TRUE;
        }

        // The plug-in's own page cannot be loaded: WebKit's page says why.
        guard.ownLoadInProgress = false;
        return FALSE;
    }

    if (! guard.isGuarding())
        return FALSE;

    // The load never replaced the trusted page, and no error page does either.
    logRefusal ("to show an error page for", address);
    return TRUE;
}

void NavigationGuard::announced (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
{
    auto& guard = *static_cast<NavigationGuard*> (self);

    if (guard.trustedOrigin.empty() || guard.shownOrigin != guard.trustedOrigin)
        return;

    auto* value = webkit_javascript_result_get_js_value (result);

    if (value == nullptr || ! jsc_value_is_string (value))
        return;

    auto* address = jsc_value_to_string (value);
    guard.announcements.push_back (normalised (address));
    g_free (address);

    if (guard.announcements.size() > maximumAnnouncements)
        guard.announcements.pop_front();
}

void NavigationGuard::checkOwnLoadSoon()
{
    // A navigation scheduled in the page being replaced stops the load under way before it is
    // asked about, and WebKit reports nothing: should any be refused during the plug-in's load,
    // the page is cleared first, which ends its frames' timers, and the load asked for again.
    refusedDuringOwnLoad = true;

    if (ownLoadCheck != 0)
        return;

    ownLoadCheck = g_timeout_add (ownLoadCheckMs, +[] (gpointer self) -> gboolean
                                  {
                                      auto& guard = *static_cast<NavigationGuard*> (self);
                                      guard.ownLoadCheck = 0;

                                      if (guard.ownLoadInProgress && std::exchange (guard.refusedDuringOwnLoad, false)
                                          && guard.ownLoadRetries++ < maximumOwnLoadRetries)
                                          guard.loadOwnAddressSoon (true);

                                      return G_SOURCE_REMOVE;
                                  },
                                  this);
}

void NavigationGuard::restoreTrustedPage()
{
    if (ownRequest.empty())
        return;

    ownLoadRetries = 0;
    loadOwnAddressSoon (false);
}

void NavigationGuard::loadOwnAddressSoon (bool clearFirst)
{
    ownLoadInProgress = true;
    clearingForOwnLoad = clearFirst;

    // Not from inside WebKit's own signal, which is still reporting the load that ended.
    if (restoreSource != 0)
        return;

    restoreSource = g_idle_add (+[] (gpointer self) -> gboolean
                                {
                                    auto& guard = *static_cast<NavigationGuard*> (self);
                                    guard.restoreSource = 0;
                                    webkit_web_view_load_uri (guard.view, guard.clearingForOwnLoad ? "about:blank" : guard.ownRequest.c_str());
                                    return G_SOURCE_REMOVE;
                                },
                                this);
}

} // namespace vexlo::helper
