#pragma once

#include <webkit2/webkit2.h>

namespace vexlo::helper
{

/** Says no, for one web view, to what a page or frame asks of the user's machine beyond the
    editor's window: printing, whose dialog would open a window of its own outside the editor
    and run a loop of its own in this process, and every permission (pointer lock, location,
    notifications, the clipboard, media devices), none of which the editor uses.
*/
class PageRequestRefuser
{
public:
    explicit PageRequestRefuser (WebKitWebView* view);
    ~PageRequestRefuser();

    PageRequestRefuser (const PageRequestRefuser&) = delete;
    PageRequestRefuser& operator= (const PageRequestRefuser&) = delete;

private:
    static gboolean print (WebKitWebView*, WebKitPrintOperation*, gpointer);
    static gboolean permissionRequest (WebKitWebView*, WebKitPermissionRequest*, gpointer);

    WebKitWebView* view;
};

} // namespace vexlo::helper
