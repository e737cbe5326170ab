#include "shell/gtk/window_moves.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk/gtk_shell.hpp"

namespace rovu {
namespace {

// Our pages are still but for the waiting room's shimmer. On the compositing path every
// frame of it composites the whole window again, which without a GPU takes about half a core
// for as long as the road runs, from the very children it waits for; drawn the plain way only
// the mark is painted again. Every other page gets WebKit's own policy.
void draw(ShellWindow& window, bool plain) {
    if (!window.view) return;
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(window.view),
        plain ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
              : static_cast<WebKitHardwareAccelerationPolicy>(window.drawing_policy));
}

gboolean handover_overdue(gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    window->handover_timer = 0;
    const std::string address = window->place == Place::armed ? window->armed : window->cli_address;
    window->shell->fail_handover(
        *window, address,
        "it did not answer within " + std::to_string(HANDOVER_LIMIT.count()) + " seconds");
    return G_SOURCE_REMOVE;
}

void stop_timer(ShellWindow& window) {
    if (window.handover_timer) g_source_remove(window.handover_timer);
    window.handover_timer = 0;
}

// What changes between two places. The way back to the start page always brings a fresh
// bridge, so that nothing that held the old secret holds anything now.
void follow(ShellWindow& window, Place before, Move move) {
    const Conduct was = conduct_in(before), is = conduct_in(window.place);
    if (was.bridge_open && !is.bridge_open) window.bridge->close(window);
    if (is.bridge_open && (!was.bridge_open || move == Move::come_home))
        window.bridge->open(window);
    if (!is.bridge_open) window.subscriptions.clear();
    if (was.plain_drawing != is.plain_drawing) draw(window, is.plain_drawing);
    // The limit runs from the arming to the answer; a second arming starts it again.
    if (!is.timed || move == Move::arm) stop_timer(window);
    if (is.timed && !window.handover_timer)
        window.handover_timer = g_timeout_add_seconds(static_cast<guint>(HANDOVER_LIMIT.count()),
                                                      handover_overdue, &window);
}

}  // namespace

bool make_move(ShellWindow& window, Move move) {
    const auto next = next_place(window.place, move);
    if (!next) return false;
    const Place before = window.place;
    window.place = *next;
    if (window.place != Place::armed) window.armed.clear();
    follow(window, before, move);
    return true;
}

void enter_first_place(ShellWindow& window) {
    window.place = Place::our_pages;
    window.bridge->open(window);
    draw(window, true);
}

}  // namespace rovu
