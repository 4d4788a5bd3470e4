#pragma once

#include "platform/webview/WebBrowserComponent.h"

class VexloProcessor;

namespace vexlo
{

/** The editor's browser settings: native integration on, the WebView2 engine with its
    profile in the temporary folder's "Vexlo", and the page's native functions, each holding
    what it needs from the processor.
*/
WebBrowserComponent::Options makeBrowserOptions (VexloProcessor& processor);

} // namespace vexlo
