#pragma once
// A word over the page about something the window did to it on its own (it reloaded the page
// after its web process died): a bar under the header bar with a close button, which stays
// until the person closes it or a later word replaces it. Also said on standard error, for
// support.
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace rovu {

// The bar for `view`, hidden until something is said; the window places it above the view.
GtkWidget* make_page_notice(WebKitWebView* view);

// Shows `text` in `view`'s bar (nothing on screen if the view has none).
void show_page_notice(WebKitWebView* view, const std::string& text);

}  // namespace rovu
