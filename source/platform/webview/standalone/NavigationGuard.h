#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <set>
#include <string>

namespace vexlo::helper
{

/** Decides which navigations of one web view may go ahead, by who started them.

    While the trusted page is on show (or the plug-in's own load of it is under way), the whole
    window may be taken to another document only by the plug-in, by the user's own gesture, or
    by the trusted document itself (or a frame of its own origin, which can script it anyway);
    a sign-in flow may pass through other origins and come back. A frame of another origin
    may not, however it tries and whatever it did before: the window has no address bar, so
    the user could not tell. What is refused, fails, or would show a blank or an error page
    never replaces the trusted page, and a frame cannot cancel the plug-in's own load.

    WebKit tells neither which frame a navigation is for nor which document started it. The
    trusted document names its own navigations, as it starts them, from the helper's script
    world, where the page's scripts cannot reach: the window's navigation object announces a
    navigation only to a document of the origin that started it. A navigation of the top
    window is known for one when its load starts and when its response arrives.

    History never leads to the blank page that stands in while the view is hidden, nor to a
    page of an origin the plug-in trusted before but trusts no longer, and while the trusted
    page is on show, only to the trusted origin's pages: a foreign page that a sign-in passed
    through is not brought back by a frame stepping back. Pages are never kept alive in the
    back/forward cache, so a page of the trusted origin that history returns to is loaded
    afresh and gets today's bridge.
*/
class NavigationGuard
{
public:
    explicit NavigationGuard (WebKitWebView* view);
    ~NavigationGuard();

    NavigationGuard (const NavigationGuard&) = delete;
    NavigationGuard& operator= (const NavigationGuard&) = delete;

    /** The plug-in itself loads the address; from now on pages of trustedOrigin are trusted.
        Call after the view's scripts are replaced for the new page, before loading it.
    */
    void plugInLoads (const char* address, const std::string& trustedOrigin);

    /** The helper reloads the page on show itself, as the plug-in would. */
    void plugInReloads();

    /** The origin of the document on show, which changes only once a new document has
        replaced it; empty until the first.
    */
    const std::string& getShownOrigin() const noexcept  { return shownOrigin; }

private:
    enum class Starter { unknown, plugIn, trustedDocument, user, history };

    struct Action
    {
        std::string address;
        Starter starter;
    };

    static gboolean decidePolicy (WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static void loadChanged (WebKitWebView*, WebKitLoadEvent, gpointer self);
    static gboolean loadFailed (WebKitWebView*, WebKitLoadEvent, gchar* address, GError*, gpointer self);
    static void announced (WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);

    bool isGuarding() const;
    bool mayReturnTo (const char* address) const;
    bool decideNavigationAction (WebKitNavigationAction* action);
    bool mayReplaceThePage (const char* address) const;
    Starter starterOf (const char* address) const;
    void installAnnouncer();
    void restoreTrustedPage();
    void loadOwnAddressSoon (bool clearFirst);
    void checkOwnLoadSoon();

    WebKitWebView* view;
    WebKitUserContentManager* contentManager;
    WebKitUserScript* announcer = nullptr;
    guint restoreSource = 0, ownLoadCheck = 0;
    std::string trustedOrigin, ownAddress, ownRequest, shownOrigin;
    std::set<std::string> formerlyTrusted;

    // Navigations asked about since the top window's last load started, most recent last,
    // and the trusted document's announcements not yet matched with one.
    std::deque<Action> recent;
    std::deque<std::string> announcements;

    // The top window's load under way: who started it, and whether it was redirected.
    Starter mainStarter = Starter::unknown;
    bool mainRedirected = false, mainJudged = false, ownLoadInProgress = false, clearingForOwnLoad = false, refusedDuringOwnLoad = false;
    int ownLoadRetries = 0;
};

} // namespace vexlo::helper
