/*
 * Forwards GLib's log records to its default writer and, while the watch is on, shows the first
 * fatal one logged on the main thread in a modal dialog. Installing the writer records the calling
 * thread; ending the watch only lowers the flag, so the writer stays and keeps forwarding.
 */
#include "shell/gtk/start_failure.hpp"

#include <gtk/gtk.h>

#include <atomic>
#include <string>

namespace rovu {
namespace {

// Atomic because GLib calls the writer on whichever thread logs.
std::atomic<bool> watching{false};
GThread* main_thread = nullptr;

// A negative length marks a nul-terminated value; otherwise exactly that many bytes are taken.
// Without a MESSAGE field the result is empty.
std::string message_of(const GLogField* fields, gsize count) {
    for (gsize i = 0; i < count; ++i)
        if (g_str_equal(fields[i].key, "MESSAGE"))
            return fields[i].length < 0 ? std::string(static_cast<const char*>(fields[i].value))
                                        : std::string(static_cast<const char*>(fields[i].value),
                                                      static_cast<std::size_t>(fields[i].length));
    return {};
}

void show_start_failure(const std::string& message) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_NONE, "Rovu cannot start");
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog),
        "WebKit, which shows Rovu's window, stopped as it started: %s\n\nStarting Rovu from "
        "a terminal shows more about it.",
        message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Rovu cannot start");
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Quit", GTK_RESPONSE_CLOSE);
    // Blocks until the person answers; GLib aborts on a fatal record only after the writer
    // returns.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count,
                           gpointer data) {
    // Written first: whatever the message does, the terminal and the journal have it.
    const GLogWriterOutput written = g_log_writer_default(level, fields, count, data);
    // Only where GTK may be used, and once: the message's own loop may log again.
    const bool fatal = (level & G_LOG_LEVEL_ERROR) || (level & G_LOG_FLAG_FATAL);
    // The exchange comes last, so a harmless record or another thread's does not use up the single
    // showing.
    if (fatal && g_thread_self() == main_thread && watching.exchange(false))
        show_start_failure(message_of(fields, count));
    return written;
}

}  // namespace

void show_fatal_start_errors() {
    main_thread = g_thread_self();
    watching = true;
    // GLib takes one writer per process, so call this once.
    g_log_set_writer_func(write_log, nullptr, nullptr);
}

void start_is_over() {
    watching = false;
}

}  // namespace rovu
