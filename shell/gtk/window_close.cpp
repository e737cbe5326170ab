#include "shell/gtk/window_close.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "shell/page_close.hpp"

namespace rovu {
namespace {

constexpr const char* KEY = "rovu-window-close";

struct Closing {
    GtkWidget* window;
    WebKitWebView* view;
    std::function<bool()> on_cli_page;
    CloseState state = CloseState::open;
    guint limit = 0;
};

Closing* closing_of(GtkWidget* window) {
    return static_cast<Closing*>(g_object_get_data(G_OBJECT(window), KEY));
}

void stop_limit(Closing* closing) {
    if (closing->limit) g_source_remove(closing->limit);
    closing->limit = 0;
}

gboolean limit_passed(gpointer data);

void start_limit(Closing* closing) {
    stop_limit(closing);
    closing->limit = g_timeout_add_seconds(static_cast<guint>(CLOSE_ANSWER_LIMIT.count()),
                                           limit_passed, closing);
}

// Carries out one step of the table. True when the window is to close now; the caller
// closes it (a delete-event by letting GTK go on, anything else by destroying it).
// ask_page goes last: WebKit may close the page within the call.
bool take(Closing* closing, CloseEvent event) {
    CloseContext context;
    context.cli_page = closing->on_cli_page();
    context.responsive = webkit_web_view_get_is_web_process_responsive(closing->view);
    context.page_dialog_open = script_dialog_open(closing->view);
    const CloseStep step = next_close_step(closing->state, event, context);
    closing->state = step.state;
    switch (step.action) {
        case CloseAction::none:
            return false;
        case CloseAction::close_now:
            stop_limit(closing);
            return true;
        case CloseAction::stop_limit:
            stop_limit(closing);
            return false;
        case CloseAction::start_limit:
            start_limit(closing);
            return false;
        case CloseAction::ask_page:
            start_limit(closing);
            webkit_web_view_try_close(closing->view);
            return false;
    }
    return false;
}

// The web process goes with the window, whatever it is doing: a page whose script never
// yields would not hear that the window went, and would spin on after the application ended.
// WebKit tells of it at once, as ended by the API, which the window's handler never reloads.
void end_web_process(WebKitWebView* view) {
    webkit_web_view_terminate_web_process(view);
}

void close_window(Closing* closing) {
    end_web_process(closing->view);
    gtk_widget_destroy(closing->window);
}

void take_and_close(Closing* closing, CloseEvent event) {
    if (take(closing, event)) close_window(closing);
}

gboolean limit_passed(gpointer data) {
    auto* closing = static_cast<Closing*>(data);
    closing->limit = 0;
    std::fprintf(stderr,
                 "rovu: the page did not answer the close within %lld seconds; closing it\n",
                 static_cast<long long>(CLOSE_ANSWER_LIMIT.count()));
    take_and_close(closing, CloseEvent::limit_passed);
    return G_SOURCE_REMOVE;
}

}  // namespace

void ask_page_before_close(GtkWidget* window, WebKitWebView* view,
                           std::function<bool()> on_cli_page) {
    auto* closing = new Closing{window, view, std::move(on_cli_page)};
    g_object_set_data_full(
        G_OBJECT(window), KEY, closing, +[](gpointer data) {
            auto* gone = static_cast<Closing*>(data);
            stop_limit(gone);
            delete gone;
        });
    g_signal_connect(window, "delete-event",
                     G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                         Closing* c = closing_of(w);
                         if (c && take(c, CloseEvent::requested)) close_window(c);
                         return TRUE;
                     }),
                     nullptr);
    // The page agreed to a close, or called window.close() itself.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer w) {
                         if (Closing* c = closing_of(GTK_WIDGET(w)))
                             take_and_close(c, CloseEvent::page_closed);
                     }),
                     window);
    // Nothing is timed once the window is going.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                         if (Closing* c = closing_of(w)) stop_limit(c);
                     }),
                     nullptr);
}

ScriptDialogHooks close_question_hooks(GtkWidget* window) {
    ScriptDialogHooks hooks;
    hooks.question_shown = [window] {
        if (Closing* c = closing_of(window)) take_and_close(c, CloseEvent::question_shown);
    };
    hooks.question_answered = [window](bool leave) {
        if (Closing* c = closing_of(window))
            take_and_close(c, leave ? CloseEvent::leave : CloseEvent::stay);
    };
    return hooks;
}

}  // namespace rovu
