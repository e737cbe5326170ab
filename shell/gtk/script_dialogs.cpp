#include "shell/gtk/script_dialogs.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace rovu {
namespace {

struct Answering {
    std::string product;
    ScriptDialogHooks hooks;
    int open = 0;  // alert, confirm and prompt dialogs waiting for an answer
};

// One open dialog: WebKit's request, kept until it is answered.
struct Open {
    Answering* answering;
    WebKitScriptDialog* request;
    GtkWidget* entry;  // the prompt's, or null
    bool answered = false;
};

Answering* answering_of(WebKitWebView* view) {
    return static_cast<Answering*>(g_object_get_data(G_OBJECT(view), "rovu-script-dialogs"));
}

const char* primary_text(WebKitScriptDialogType type) {
    return type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM ? "Leave this page?" : nullptr;
}

void add_buttons(GtkDialog* dialog, WebKitScriptDialogType type) {
    switch (type) {
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            gtk_dialog_add_button(dialog, "_OK", GTK_RESPONSE_OK);
            break;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            gtk_dialog_add_button(dialog, "_Stay", GTK_RESPONSE_CANCEL);
            gtk_dialog_add_button(dialog, "_Leave", GTK_RESPONSE_OK);
            break;
        default:
            gtk_dialog_add_button(dialog, "_Cancel", GTK_RESPONSE_CANCEL);
            gtk_dialog_add_button(dialog, "_OK", GTK_RESPONSE_OK);
    }
    // Staying is the safe answer to a leave-page question; OK the usual one elsewhere.
    gtk_dialog_set_default_response(dialog, type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM
                                                ? GTK_RESPONSE_CANCEL
                                                : GTK_RESPONSE_OK);
}

// The answer goes back to the page; a dialog closed any other way (its window gone, the
// window closed under it) answers as Cancel does.
void answer(Open* open, int response) {
    if (open->answered) return;
    open->answered = true;
    const bool ok = response == GTK_RESPONSE_OK;
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(open->request);
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(open->request, ok);
    // A cancelled prompt answers null, which is what WebKit answers unless given a text.
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && ok)
        webkit_script_dialog_prompt_set_text(open->request,
                                             gtk_entry_get_text(GTK_ENTRY(open->entry)));
    webkit_script_dialog_close(open->request);
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        if (open->answering->hooks.question_answered) open->answering->hooks.question_answered(ok);
    } else {
        --open->answering->open;
    }
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* request, gpointer data) {
    auto* answering = static_cast<Answering*>(data);
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(request);
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    const char* message = webkit_script_dialog_get_message(request);
    const char* primary = primary_text(type);
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, GTK_DIALOG_DESTROY_WITH_PARENT,
        type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
        GTK_BUTTONS_NONE, "%s", primary ? primary : (message ? message : ""));
    // What the page wrote, as text: never markup, never the page's address.
    if (primary)
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                                 "Changes you made on it may not be saved.");
    gtk_window_set_title(GTK_WINDOW(dialog), answering->product.c_str());
    add_buttons(GTK_DIALOG(dialog), type);

    auto* open = new Open{answering, webkit_script_dialog_ref(request), nullptr};
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        open->entry = gtk_entry_new();
        const char* given = webkit_script_dialog_prompt_get_default_text(request);
        gtk_entry_set_text(GTK_ENTRY(open->entry), given ? given : "");
        gtk_entry_set_activates_default(GTK_ENTRY(open->entry), TRUE);
        GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
        gtk_container_add(GTK_CONTAINER(area), open->entry);
        gtk_widget_show(open->entry);
    }
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        if (answering->hooks.question_shown) answering->hooks.question_shown();
    } else {
        ++answering->open;
    }
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer o) {
                         answer(static_cast<Open*>(o), response);
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     open);
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer o) {
                         auto* gone = static_cast<Open*>(o);
                         answer(gone, GTK_RESPONSE_CANCEL);
                         webkit_script_dialog_unref(gone->request);
                         delete gone;
                     }),
                     open);
    gtk_widget_show(dialog);
    if (open->entry) gtk_widget_grab_focus(open->entry);
    return TRUE;
}

}  // namespace

void answer_script_dialogs(WebKitWebView* view, const std::string& product,
                           ScriptDialogHooks hooks) {
    auto* answering = new Answering{product, std::move(hooks)};
    g_object_set_data_full(
        G_OBJECT(view), "rovu-script-dialogs", answering,
        +[](gpointer data) { delete static_cast<Answering*>(data); });
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), answering);
}

bool script_dialog_open(WebKitWebView* view) {
    const Answering* answering = answering_of(view);
    return answering && answering->open > 0;
}

}  // namespace rovu
