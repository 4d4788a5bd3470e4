#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <set>
#include <string>

namespace vexlo::helper
{

/** Decides which navigations of the web view may go ahead.

    - A frame inside the trusted page may not take the whole window to another page without
      the user's gesture, as browsers refuse a cross-origin frame's top navigation: the
      window has no address bar, so the user could not tell. Navigations that the trusted
      page (or a frame of its own origin) starts itself, and the plug-in's own loads, go
      ahead; a sign-in flow may pass through other origins and come back.
    - History never leads to the blank page that stands in while the view is hidden, nor to
      a page of an origin the plug-in trusted before but trusts no longer: such a page would
      have no way to the native side. Pages are never kept alive in the back/forward cache, so
      a page of the trusted origin that history returns to is loaded afresh and gets today's
      bridge, not the one of its first visit.

    WebKit does not tell which frame a navigation is for, so it is judged when the main
    frame's response arrives, before anything of the new page is shown: by the document that
    started it (the request's referrer), unless the user's gesture, a reload or history
    started it, or the plug-in did.
*/
class NavigationGuard
{
public:
    explicit NavigationGuard (WebKitWebView* view);
    ~NavigationGuard();

    /** The plug-in itself loads the address; from now on pages of trustedOrigin are trusted. */
    void plugInLoads (const char* address, const std::string& trustedOrigin);

    /** The origin of the document on show, which changes only once a new document has
        replaced it; empty until the first.
    */
    const std::string& getShownOrigin() const noexcept  { return shownOrigin; }

private:
    static gboolean decidePolicy (WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static void loadChanged (WebKitWebView*, WebKitLoadEvent, gpointer self);

    bool mayReturnTo (const char* address) const;
    bool wouldTakeTheWindowAway (WebKitURIRequest* request) const;

    WebKitWebView* view;
    std::string trustedOrigin, ownAddress, shownOrigin;
    std::set<std::string> formerlyTrusted;
    std::deque<std::string> excused; // most recent last
    bool ownLoadInProgress = false;
};

} // namespace vexlo::helper
