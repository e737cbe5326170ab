#pragma once
// How the window's web engine reaches the network. The CLI's page is on a loopback port: a
// proxy could not reach it, and must not see its token, whatever the desktop's list of
// proxy exceptions says.
typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;

namespace rovu {

// The desktop's proxy for the web, with loopback always direct. Before the first view.
void keep_loopback_off_proxies(WebKitWebsiteDataManager* data);

}  // namespace rovu
