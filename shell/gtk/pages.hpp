#pragma once
// The application's own pages on WebKitGTK: the embedded files served under the
// application's scheme, with the application's content-security policy.
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/app_context.hpp"
#include "shell/gtk/shell_window.hpp"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace rovu {

// The page stored under exactly `path`, or nullptr: only the embedded keys are served.
const EmbeddedPage* find_page(PageTable pages, std::string_view path);

// The page's original bytes.
Result<std::string> unpack_page(const EmbeddedPage& page);

// "text/html" for .html, "text/javascript" for .js, by the key's extension.
std::string_view content_type_of(std::string_view key);

// Answers a request for the application's scheme from the page in `window` (nullptr when the
// requesting view is no window of ours): the embedded file with its type, the not-found
// response for any other path or host, and an error once the window has left the
// application's pages. Every answer carries `policy` as its Content-Security-Policy, unless
// it is empty.
void serve_page(WebKitURISchemeRequest* request, const ShellWindow* window, PageTable pages,
                const std::string& policy);

}  // namespace rovu
