#include "DownloadRefuser.h"

#include <cstdio>
#include <string_view>

namespace vexlo::helper
{

namespace
{
    /** Names no destination, so the download never has a file to write to. */
    gboolean refuseDestination (WebKitDownload* download, gchar*, gpointer)
    {
        webkit_download_cancel (download);
        return TRUE;
    }

    /** As WebKit reads the header: its first token, before any parameters, is "attachment". */
    bool isAttachment (WebKitURIResponse* response)
    {
        auto* headers = webkit_uri_response_get_http_headers (response);
        const auto* value = headers != nullptr ? soup_message_headers_get_one (headers, "Content-Disposition") : nullptr;

        if (value == nullptr)
            return false;

        const std::string_view text (value);
        const auto end = text.find (';');
        auto type = text.substr (0, end);

        while (! type.empty() && g_ascii_isspace (type.front()))
            type.remove_prefix (1);

        while (! type.empty() && g_ascii_isspace (type.back()))
            type.remove_suffix (1);

        return type.size() == 10 && g_ascii_strncasecmp (type.data(), "attachment", 10) == 0;
    }

    bool isDownloadItem (WebKitContextMenuItem* item)
    {
        switch (webkit_context_menu_item_get_stock_action (item))
        {
            case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
            case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
            case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
            case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
                return true;

            default:
                return false;
        }
    }
}

DownloadRefuser::DownloadRefuser (WebKitWebView* viewToGuard)
    : view (viewToGuard),
      context (WEBKIT_WEB_CONTEXT (g_object_ref (webkit_web_view_get_context (viewToGuard))))
{
    g_signal_connect (view, "decide-policy", G_CALLBACK (decidePolicy), this);
    g_signal_connect (view, "context-menu", G_CALLBACK (contextMenu), this);

    // Downloads are announced by the context, which may serve several views; each refuser
    // looks after its own view's.
    g_signal_connect (context, "download-started", G_CALLBACK (downloadStarted), this);
}

DownloadRefuser::~DownloadRefuser()
{
    g_signal_handlers_disconnect_by_data (view, this);
    g_signal_handlers_disconnect_by_data (context, this);
    g_object_unref (context);
}

gboolean DownloadRefuser::decidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;

    // What WebKit would save rather than show: left alone, the page or frame stays as it is.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION (decision);

    if (webkit_response_policy_decision_is_mime_type_supported (response)
        && ! isAttachment (webkit_response_policy_decision_get_response (response)))
        return FALSE;

    webkit_policy_decision_ignore (decision);
    return TRUE;
}

void DownloadRefuser::downloadStarted (WebKitWebContext*, WebKitDownload* download, gpointer self)
{
    auto& refuser = *static_cast<DownloadRefuser*> (self);

    // One with no view (started by the context itself) is nobody's to allow either.
    auto* owner = webkit_download_get_web_view (download);

    if (owner != nullptr && owner != refuser.view)
        return;

    std::fprintf (stderr, "vexlo-webview-helper: refused a download\n");
    std::fflush (stderr);

    g_signal_connect (download, "decide-destination", G_CALLBACK (refuseDestination), nullptr);
    webkit_download_cancel (download);
}

gboolean DownloadRefuser::contextMenu (WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    for (auto i = static_cast<int> (webkit_context_menu_get_n_items (menu)) - 1; i >= 0; --i)
        if (auto* item = webkit_context_menu_get_item_at_position (menu, static_cast<guint> (i)); isDownloadItem (item))
            webkit_context_menu_remove (menu, item);

    return FALSE;
}

} // namespace vexlo::helper
