#pragma once
// A window's close carried out by page_close's table: the close button, Ctrl+W, Ctrl+Q and
// Quit all come here as the window's delete-event; on the CLI's page they ask the page
// (webkit_web_view_try_close), and the page's own close, its leave-page question and the
// limit decide the rest. A window that closes is destroyed, which ends the run as it always
// did.
#include <functional>

#include "shell/gtk/script_dialogs.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace rovu {

// Wires `window`'s close and `view`'s close signal. `on_cli_page` says whether the view shows
// the CLI's page at that moment.
void ask_page_before_close(GtkWidget* window, WebKitWebView* view,
                           std::function<bool()> on_cli_page);

// What the view's script dialogs tell the close about its leave-page question.
ScriptDialogHooks close_question_hooks(GtkWidget* window);

}  // namespace rovu
