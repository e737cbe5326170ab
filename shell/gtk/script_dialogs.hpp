#pragma once
// The page's alert, confirm, prompt and leave-page dialogs as Rovu's own: titled with the
// product name, never with the page's address (WebKit's own dialogs show it whole, with the
// CLI's token in its query). They are not modal: the window keeps its keys and its close
// button, and closing it while one is open ends the application at once, as it always did;
// the page itself waits for the answer, as it does in a browser.
#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace rovu {

struct ScriptDialogHooks {
    // A leave-page question was put (the close logic stops its clock).
    std::function<void()> question_shown;
    // The person answered it: true to leave.
    std::function<void(bool leave)> question_answered;
};

// Answers `view`'s script dialogs with Rovu's own, titled `product`. `hooks` live as long as
// the view.
void answer_script_dialogs(WebKitWebView* view, const std::string& product,
                           ScriptDialogHooks hooks);

// True while one of the page's alert, confirm or prompt dialogs waits for an answer.
bool script_dialog_open(WebKitWebView* view);

}  // namespace rovu
