#pragma once
// The window takes no downloads: a page, ours or the CLI's, can never put a file on this
// machine. WebKit would save a response it cannot show, one sent as an attachment, or an
// <a download>, into the home folder without asking.
typedef struct _WebKitResponsePolicyDecision WebKitResponsePolicyDecision;
typedef struct _WebKitWebContext WebKitWebContext;

namespace rovu {

struct ShellWindow;

// Cancels every download the context starts, before it has a file.
void refuse_downloads(WebKitWebContext* context);

// The response half of decide-policy: what WebKit cannot show, or what is sent as an
// attachment, is not taken; nor a top-level response from another origin than the CLI's once
// the window is on the CLI's page. Always decides.
bool decide_response(ShellWindow& window, WebKitResponsePolicyDecision* decision);

}  // namespace rovu
