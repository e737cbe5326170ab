#pragma once
// The window's cookies on disk, so that a page that keeps its login in a cookie keeps it
// across starts: WebKit's own SQLite store in the window's website data folder
// (~/.rovu/webview, private to the user). Cookies belong to a host whatever its port, so they
// outlive the CLI's port, which is new at every start; a page's local storage belongs to its
// origin, port included, and cannot.
#include <filesystem>

typedef struct _WebKitWebContext WebKitWebContext;

namespace rovu {

// Keeps `context`'s cookies in `folder`/cookies.sqlite. Before the first view loads.
void keep_cookies(WebKitWebContext* context, const std::filesystem::path& folder);

}  // namespace rovu
