#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/bridge_script.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace rovu {

void GtkShell::emit(const std::string& event, const Json& payload) {
    queue_event(event, payload, std::string());
}

void GtkShell::queue_event(const std::string& event, const Json& payload, std::string target) {
    // One queue for every thread: the page sees events in the order emit() was called, and
    // a burst is delivered in one turn of the main loop.
    std::string script = event_delivery_script(event, payload);
    bool first;
    {
        std::lock_guard lock(events_mutex_);
        first = pending_events_.empty();
        pending_events_.push_back({event, std::move(script), std::move(target)});
    }
    if (first)
        g_idle_add(
            +[](gpointer self) -> gboolean {
                static_cast<GtkShell*>(self)->deliver_pending_events();
                return G_SOURCE_REMOVE;
            },
            this);
}

void GtkShell::deliver_pending_events() {
    std::deque<PendingEvent> batch;
    {
        std::lock_guard lock(events_mutex_);
        batch.swap(pending_events_);
    }
    for (const PendingEvent& pending : batch) {
        for (auto& [label, window] : windows_) {
            // Events are for the application's own pages; a page of another origin gets none.
            if (window->left_app || !window->view) continue;
            if (!pending.target.empty() && pending.target != label) continue;
            bool subscribed = false;
            for (const auto& [id, name] : window->subscriptions)
                subscribed |= name == pending.event;
            if (!subscribed) continue;
            webkit_web_view_evaluate_javascript(window->view, pending.script.c_str(),
                                                static_cast<gssize>(pending.script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        }
    }
}

}  // namespace rovu
