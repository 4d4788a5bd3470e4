#include "PageRequestRefuser.h"

#include <cstdio>

namespace vexlo::helper
{

PageRequestRefuser::PageRequestRefuser (WebKitWebView* viewToGuard)
    : view (viewToGuard)
{
    g_signal_connect (view, "print", G_CALLBACK (print), this);
    g_signal_connect (view, "permission-request", G_CALLBACK (permissionRequest), this);
}

PageRequestRefuser::~PageRequestRefuser()
{
    g_signal_handlers_disconnect_by_data (view, this);
}

gboolean PageRequestRefuser::print (WebKitWebView*, WebKitPrintOperation*, gpointer)
{
    // Handled: WebKit's own handler, which runs GTK's print dialog, is not called.
    std::fprintf (stderr, "vexlo-webview-helper: refused to print\n");
    std::fflush (stderr);
    return TRUE;
}

gboolean PageRequestRefuser::permissionRequest (WebKitWebView*, WebKitPermissionRequest* request, gpointer)
{
    // WebKit's own answer differs by kind (a pointer lock is granted); this one does not.
    webkit_permission_request_deny (request);
    return TRUE;
}

} // namespace vexlo::helper
