#pragma once

#include <webkit2/webkit2.h>

namespace vexlo::helper
{

/** Keeps every page and frame of one web view from saving anything to the user's disk.

    The plug-in has no download feature, and WebKit, left to itself, saves a file named and
    filled by the page into the download folder (or the home folder) without asking: a response
    sent as an attachment, or of a type the view cannot show, is not taken, every download that
    starts anyway (a link with the download attribute, data: and blob: links) is cancelled
    before it has anywhere to write, and the context menu offers no download.
*/
class DownloadRefuser
{
public:
    explicit DownloadRefuser (WebKitWebView* view);
    ~DownloadRefuser();

    DownloadRefuser (const DownloadRefuser&) = delete;
    DownloadRefuser& operator= (const DownloadRefuser&) = delete;

private:
    static gboolean decidePolicy (WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static void downloadStarted (WebKitWebContext*, WebKitDownload*, gpointer self);
    static gboolean contextMenu (WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);

    WebKitWebView* view;
    WebKitWebContext* context;
};

} // namespace vexlo::helper
