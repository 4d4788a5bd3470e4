#include "NavigationGuard.h"

#include "PageOrigin.h"

#include <algorithm>

namespace vexlo::helper
{

namespace
{
    /** Enough for every frame of a page to ask at the same moment; older ones are long decided. */
    constexpr size_t maximumRemembered = 64;
}

NavigationGuard::NavigationGuard (WebKitWebView* viewToGuard)
    : view (viewToGuard)
{
    g_signal_connect (view, "decide-policy", G_CALLBACK (decidePolicy), this);
    g_signal_connect (view, "load-changed", G_CALLBACK (loadChanged), this);
}

NavigationGuard::~NavigationGuard()
{
    g_signal_handlers_disconnect_by_data (view, this);
}

void NavigationGuard::plugInLoads (const char* address, const std::string& newTrustedOrigin)
{
    if (! trustedOrigin.empty() && trustedOrigin != newTrustedOrigin)
        formerlyTrusted.insert (trustedOrigin);

    formerlyTrusted.erase (newTrustedOrigin);
    trustedOrigin = newTrustedOrigin;
    ownLoadInProgress = true;

    // Written as WebKit writes it, so that the request it then asks about compares equal.
    auto* request = webkit_uri_request_new (address);
    ownAddress = webkit_uri_request_get_uri (request);
    g_object_unref (request);
}

bool NavigationGuard::mayReturnTo (const char* address) const
{
    const auto origin = originOf (address);
    return ! origin.empty() && (origin == trustedOrigin || formerlyTrusted.count (origin) == 0);
}

bool NavigationGuard::wouldTakeTheWindowAway (WebKitURIRequest* request) const
{
    if (trustedOrigin.empty() || shownOrigin != trustedOrigin)
        return false;

    const auto* address = webkit_uri_request_get_uri (request);

    if (address == nullptr || ownAddress == address
        || std::find (excused.begin(), excused.end(), address) != excused.end())
        return false;

    // The referrer is the document that started the navigation, kept across redirects; no
    // script can make it another origin, only leave it out. The plug-in's own loads have none.
    auto* headers = webkit_uri_request_get_http_headers (request);
    const auto* referrer = headers != nullptr ? soup_message_headers_get_one (headers, "Referer") : nullptr;

    if (referrer == nullptr)
        return ! ownLoadInProgress;

    return originOf (referrer) != trustedOrigin;
}

gboolean NavigationGuard::decidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self)
{
    auto& guard = *static_cast<NavigationGuard*> (self);

    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION (decision);

        if (! webkit_response_policy_decision_is_main_frame_main_resource (response)
            || ! guard.wouldTakeTheWindowAway (webkit_response_policy_decision_get_request (response)))
            return FALSE;

        webkit_policy_decision_ignore (decision);
        return TRUE;
    }

    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;

    auto* action = webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
    const auto* address = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));
    const auto navigationType = webkit_navigation_action_get_navigation_type (action);

    if (navigationType == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD && ! guard.mayReturnTo (address))
    {
        webkit_policy_decision_ignore (decision);
        return TRUE;
    }

    // The user's own gesture may take the window anywhere; reloads and history are no
    // frame's to start for a page of another origin.
    if (address != nullptr
        && (webkit_navigation_action_is_user_gesture (action)
            || navigationType == WEBKIT_NAVIGATION_TYPE_RELOAD
            || navigationType == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED
            || navigationType == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD))
    {
        guard.excused.push_back (address);

        if (guard.excused.size() > maximumRemembered)
            guard.excused.pop_front();
    }

    return FALSE;
}

void NavigationGuard::loadChanged (WebKitWebView* view, WebKitLoadEvent event, gpointer self)
{
    // Only the main frame's loads are reported here.
    auto& guard = *static_cast<NavigationGuard*> (self);

    if (event == WEBKIT_LOAD_COMMITTED)
        guard.shownOrigin = originOf (webkit_web_view_get_uri (view));

    if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED)
        guard.ownLoadInProgress = false;
}

} // namespace vexlo::helper
