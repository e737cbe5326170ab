#pragma once
// Closing a window that shows the CLI's page asks the page first, as a browser closing a tab
// does: a page that keeps unsaved work gets to put its leave-page question, one that agrees
// (or that calls window.close() itself) ends the window as a close always did. Every step has
// an end: a page that does not answer in time, a busy or hung web process, a second close
// while the page is asked, or any close while one of the page's own dialogs is open closes
// the window at once. The table here is the whole rule; the GTK side carries it out.
#include <chrono>

namespace rovu {

enum class CloseState {
    open,      // nothing asked
    asking,    // the page was asked and has not answered yet; the limit runs
    question,  // the page's leave-page question is on screen; the person answers it
};

enum class CloseEvent {
    requested,       // the close button, Ctrl+W, Ctrl+Q or Quit
    page_closed,     // the page agreed, or called window.close()
    limit_passed,    // the page did not answer within CLOSE_ANSWER_LIMIT
    question_shown,  // the page put its leave-page question
    stay,            // the person answered it: stay on the page
    leave,           // the person answered it: leave the page
};

// What the window is like when the event comes.
struct CloseContext {
    bool cli_page = false;          // it shows the CLI's page (our pages are never asked)
    bool responsive = true;         // WebKit still hears from its web process
    bool page_dialog_open = false;  // an alert, confirm or prompt of the page's is open
};

enum class CloseAction {
    none,
    close_now,    // destroy the window: the run ends as it always did
    ask_page,     // ask the page (try-close) and start the limit
    stop_limit,   // the page answered with its question: the person is not hurried
    start_limit,  // the person chose to leave: WebKit closes the page, within the limit
};

struct CloseStep {
    CloseState state;
    CloseAction action;
};

CloseStep next_close_step(CloseState state, CloseEvent event, const CloseContext& context);

// How long a page has to answer a close: enough for a beforeunload handler that saves a
// little, short enough that a close never feels ignored.
inline constexpr std::chrono::seconds CLOSE_ANSWER_LIMIT{3};

}  // namespace rovu
