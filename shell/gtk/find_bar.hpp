#pragma once
// Finding text in the page, as a browser does: a search bar under the header bar driving
// WebKit's find controller. Typing finds as it goes; Enter and the down arrow find the next
// match, Shift+Enter and the up arrow the previous one (Ctrl+G and Shift+Ctrl+G too); Escape
// or its close button closes the bar and takes the highlights away.
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace rovu {

// The bar for `view`, hidden until asked for; the window places it above the view.
GtkWidget* make_find_bar(WebKitWebView* view);

// Opens `view`'s bar (or focuses it again), its text selected for a new search.
void find_in_page(WebKitWebView* view);

}  // namespace rovu
