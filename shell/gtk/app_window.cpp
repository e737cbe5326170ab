// One window, top to bottom: it is created, every signal of it is wired in one place, its
// place moves by window_state's table, the handlers follow in the order they are wired, and
// its actions are listed in one table at the end.
#include "shell/gtk/app_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/trace.hpp"
#include "shell/gtk/downloads.hpp"
#include "shell/gtk/find_bar.hpp"
#include "shell/gtk/gtk_bridge.hpp"
#include "shell/gtk/header_bar.hpp"
#include "shell/gtk/navigation.hpp"
#include "shell/gtk/page_notice.hpp"
#include "shell/gtk/screen_fit.hpp"
#include "shell/gtk/script_dialogs.hpp"
#include "shell/gtk/start_failure.hpp"
#include "shell/gtk/window_close.hpp"
#include "shell/page_zoom.hpp"

namespace rovu {
namespace {

void wire_signals(ShellWindow& window);
void add_window_actions(ShellWindow& window);
bool make_move(ShellWindow& window, Move move);
void draw(ShellWindow& window, bool plain);

}  // namespace

// ---- Creation ----------------------------------------------------------------------------

std::unique_ptr<ShellWindow> open_window(const NewWindow& parts) {
    auto window = std::make_unique<ShellWindow>();
    ShellWindow* w = window.get();
    w->bridge = parts.bridge;
    w->zoom_keeper = parts.zoom_keeper;
    w->config = *parts.config;
    w->on_handover_failed = parts.on_handover_failed;

    w->content = webkit_user_content_manager_new();
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", parts.web_context,
                                           "user-content-manager", w->content, nullptr));
    trace("web view created", {}, 0, w->view);
    // How the page is drawn follows the window's place; WebKit's own policy is what pages
    // other than ours get.
    w->drawing_policy =
        webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(w->view));
    // The first place: our pages, with the bridge open and drawn the plain way.
    w->place = Place::our_pages;
    w->bridge->open(*w);
    draw(*w, true);

    w->widget = gtk_application_window_new(parts.application);
    wire_signals(*w);
    // The page's alert, confirm, prompt and leave-page question, as dialogs of the product's
    // own (never titled with the page's address); the leave-page question answers the close
    // that asked it. A close (the close button, Ctrl+W, Ctrl+Q, Quit) asks the CLI's page
    // first, and window.close() from the page closes too (window_close).
    answer_script_dialogs(w->view, parts.identity->product_name, close_question_hooks(w->widget));
    ask_page_before_close(w->widget, w->view, [w] { return w->place == Place::cli_page; });
    // The web process starts with the first load and is the longest step before the page
    // shows: it starts now, and the window is built while it does.
    webkit_web_view_load_uri(w->view, start_page_address(*w).c_str());

    const WindowConfig& config = *parts.config;
    gtk_window_set_title(GTK_WINDOW(w->widget), config.title.c_str());
    const HeaderBar header = make_header_bar(config.title, parts.identity->product_name);
    gtk_window_set_titlebar(GTK_WINDOW(w->widget), header.bar);
    w->menu = header.menu;
    // A screen smaller than the page (a small panel, a large scale) gets a window that fills
    // its work area, with a minimum that fits in it: the header bar and its buttons stay on
    // the screen.
    const WindowFit fit = fit_to_screen(w->widget, header.bar, {config.width, config.height},
                                        {config.min_width, config.min_height});
    keep_page_minimum(w->widget, GTK_WIDGET(w->view), fit.min_page.width, fit.min_page.height);
    add_window_actions(*w);
    // The next launch starts at the zoom this one left off with.
    webkit_web_view_set_zoom_level(w->view, read_zoom(zoom_file()));
    gtk_window_set_default_size(GTK_WINDOW(w->widget), fit.page.width, fit.page.height);
    GdkGeometry hints{};
    hints.min_width = fit.min_page.width;
    hints.min_height = fit.min_page.height;
    gtk_window_set_geometry_hints(GTK_WINDOW(w->widget), nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (fit.maximize) gtk_window_maximize(GTK_WINDOW(w->widget));
    // Under the header bar: the find bar, a word about a reloaded page, then the page.
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(column), make_find_bar(w->view));
    gtk_container_add(GTK_CONTAINER(column), make_page_notice(w->view));
    gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(w->view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(w->widget), column);

    gtk_widget_show_all(w->widget);
    gtk_window_present(GTK_WINDOW(w->widget));
    trace("window presented", {}, 0, w->widget);
    return window;
}

// ---- Every signal, in one place ----------------------------------------------------------

namespace {

gboolean on_page_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                      ShellWindow* window);
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, ShellWindow* window);
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, ShellWindow* window);
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* address, GError* error,
                        ShellWindow* window);
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               ShellWindow* window);
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, ShellWindow* window);
gboolean on_person_input(ShellWindow* window);
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer);
gboolean on_scroll(GtkWidget*, GdkEventScroll* event, ShellWindow* window);
gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer);
void on_destroy(GtkWidget*, ShellWindow* window);

void wire_signals(ShellWindow& window) {
    ShellWindow* w = &window;
    // The page's calls, on the bridge's channel.
    g_signal_connect(w->content, GtkBridge::call_signal().c_str(), G_CALLBACK(on_page_call), w);
    // Where the page may go, and what it may take in.
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
    g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);
    g_signal_connect(w->view, "load-failed", G_CALLBACK(on_load_failed), w);
    g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
    // window.open() from a click comes here rather than to decide-policy.
    g_signal_connect(w->view, "create", G_CALLBACK(on_create), w);
    // What a page opens belongs to the person's last click or key. Counted before WebKit
    // passes the event to the page.
    for (const char* input : {"button-press-event", "key-press-event", "touch-event"})
        g_signal_connect_swapped(w->view, input, G_CALLBACK(on_person_input), w);
    g_signal_connect(w->view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(w->view, "scroll-event", G_CALLBACK(on_scroll), w);
    g_signal_connect(w->widget, "window-state-event", G_CALLBACK(on_window_state), nullptr);
    g_signal_connect(w->widget, "destroy", G_CALLBACK(on_destroy), w);
}

// ---- Moves -------------------------------------------------------------------------------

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

// The hand-over cannot complete: the window is stranded until the native side brings it
// back, and the shell's handler ends the run. Nothing happens unless a hand-over is under way.
void fail_handover(ShellWindow& window, const std::string& address, const std::string& error) {
    if (!make_move(window, Move::fail_handover)) return;
    // What is still loading is not waited for; the page stays as it was until the window is
    // brought back.
    if (window.view) webkit_web_view_stop_loading(window.view);
    if (window.on_handover_failed) window.on_handover_failed(address, error);
}

gboolean handover_overdue(gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    window->handover_timer = 0;
    const std::string address = window->place == Place::armed ? window->armed : window->cli_address;
    fail_handover(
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

// Makes `move` if it applies where the window is; false (and nothing changes) when it does
// not. The only place a window's place changes.
bool make_move(ShellWindow& window, Move move) {
    const auto next = next_place(window.place, move);
    if (!next) return false;
    const Place before = window.place;
    window.place = *next;
    if (window.place != Place::armed) window.armed.clear();
    follow(window, before, move);
    return true;
}

}  // namespace

void arm_window(ShellWindow& window, const std::string& address) {
    if (window.view && make_move(window, Move::arm)) window.armed = address;
}

void bring_back(ShellWindow& window) {
    if (!window.view) return;
    // The start page gets its fresh bridge in decide-policy, when this load comes by.
    make_move(window, Move::bring_back);
    webkit_web_view_load_uri(window.view, start_page_address(window).c_str());
}

// ---- Handlers, in the order they are wired -----------------------------------------------

namespace {

gboolean on_page_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                      ShellWindow* window) {
    window->bridge->answer_call(*window, message, reply);
    return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, ShellWindow* window) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return decide_response(*window, WEBKIT_RESPONSE_POLICY_DECISION(decision));
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = navigation_address(action);
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;

    switch (decide_navigation(window->place, read_navigation(*window, action, new_window))) {
        case Answer::allow:
            webkit_policy_decision_use(decision);
            return TRUE;
        case Answer::refuse:
            break;
        case Answer::to_desktop:
            hand_to_desktop(*window, uri);
            break;
        case Answer::allow_and_leave:
            window->cli_address = uri;
            window->cli_origin = origin_of(uri);
            // The bridge goes before the first request to another origin leaves, so that
            // page never finds it.
            trace("navigation to another origin", {}, 0, window->view);
            make_move(*window, Move::leave);
            webkit_policy_decision_use(decision);
            return TRUE;
        case Answer::allow_and_come_home:
            // With a fresh bridge, before WebKit asks for the start page.
            make_move(*window, Move::come_home);
            webkit_policy_decision_use(decision);
            return TRUE;
        case Answer::refuse_and_fail:
            webkit_policy_decision_ignore(decision);
            fail_handover(*window, window->armed, "the window was sent to another address instead");
            return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, ShellWindow* window) {
    if (event == WEBKIT_LOAD_COMMITTED) {
        // A new page starts with no subscriptions of its own.
        window->subscriptions.clear();
        make_move(*window, Move::answered);
    }
    if (event == WEBKIT_LOAD_FINISHED) {
        // WebKit has started: what goes wrong from here shows in the window.
        start_is_over();
        window->render_fallback.page_loaded();
        make_move(*window, Move::loaded);
    }
}

// The hand-over's load failing means the CLI's page is not there: the run ends and the
// window comes back to the waiting room, which says so. A load we cancelled ourselves
// (going back, a new load) is no failure.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* address, GError* error,
                        ShellWindow* window) {
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
    if (window->place != Place::handing_over && window->place != Place::landing) return FALSE;
    fail_handover(*window, address ? address : window->cli_address, error ? error->message : "");
    return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               ShellWindow* window) {
    // Only a closing window ends its web process (end_web_process): a reload then would start
    // a sandbox while the application takes WebKit's down, and bwrap failing to start it
    // aborts the whole application.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    if (!window->view) return;
    const AfterDeath next = window->render_fallback.web_process_ended(view, reason);
    if (next == AfterDeath::give_up) return;
    if (next == AfterDeath::reload_safely)
        window->drawing_policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    switch (window->place) {
        case Place::handing_over:
        case Place::landing:
        case Place::cli_page: {
            // The CLI's page is loaded again where it was, or where it began.
            const char* current = webkit_web_view_get_uri(view);
            const bool within_cli = current && origin_of(current) == window->cli_origin;
            webkit_web_view_load_uri(view, within_cli ? current : window->cli_address.c_str());
            return;
        }
        case Place::stranded:
            // The run is ending; its end brings the window back.
            return;
        default:
            // Our pages start over: with a run open, start_connect answers its address again.
            return bring_back(*window);
    }
}

// On the CLI's page a window.open() from a click goes to the browser too, and no second
// window opens anywhere.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, ShellWindow* window) {
    if (decide_navigation(window->place, read_navigation(*window, action, true)) ==
        Answer::to_desktop)
        hand_to_desktop(*window, navigation_address(action));
    return nullptr;
}

gboolean on_person_input(ShellWindow* window) {
    ++window->person_actions;
    return FALSE;
}

// WebKit's menu stays, without the entries that would take the page somewhere: a reload of
// the waiting room would start its work over beside the work still running.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
    return strip_navigation_entries(menu);
}

void zoom_by(ShellWindow& window, int steps);

// Ctrl with the wheel zooms like a browser: one step per notch, or per notch's worth of a
// touchpad's smooth scrolling.
gboolean on_scroll(GtkWidget*, GdkEventScroll* event, ShellWindow* window) {
    if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
    double dy = 0;
    if (event->direction == GDK_SCROLL_UP) dy = -1;
    if (event->direction == GDK_SCROLL_DOWN) dy = 1;
    if (event->direction == GDK_SCROLL_SMOOTH) {
        double dx = 0;
        gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
        window->zoom_scroll += dy;
        if (window->zoom_scroll > -1 && window->zoom_scroll < 1) return TRUE;
        dy = window->zoom_scroll;
        window->zoom_scroll = 0;
    }
    if (dy < 0) zoom_by(*window, 1);
    if (dy > 0) zoom_by(*window, -1);
    return TRUE;
}

// The full-screen action's state follows what the window manager did, not what was asked.
gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
    if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
        GAction* action = g_action_map_lookup_action(G_ACTION_MAP(widget), "fullscreen");
        g_simple_action_set_state(
            G_SIMPLE_ACTION(action),
            g_variant_new_boolean(event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN));
    }
    return FALSE;
}

// Replies and events may still be on their way when the window goes; they must find nothing
// to talk to rather than a freed view.
void on_destroy(GtkWidget*, ShellWindow* window) {
    window->view = nullptr;
    window->widget = nullptr;
    make_move(*window, Move::close);
}

// ---- Actions -----------------------------------------------------------------------------

void zoom_by(ShellWindow& window, int steps) {
    if (!window.view) return;
    const double now = webkit_web_view_get_zoom_level(window.view);
    const double level = steps > 0 ? zoom_in(now) : steps < 0 ? zoom_out(now) : DEFAULT_ZOOM;
    webkit_web_view_set_zoom_level(window.view, level);
    // The next launch starts where this one left off, written off the main loop; a folder
    // that cannot take the file costs only that.
    window.zoom_keeper->keep(level);
}

ShellWindow* window_of(gpointer data) {
    return static_cast<ShellWindow*>(data);
}

void close_action(GSimpleAction*, GVariant*, gpointer data) {
    gtk_window_close(GTK_WINDOW(window_of(data)->widget));
}

void fullscreen_action(GSimpleAction*, GVariant*, gpointer data) {
    GtkWidget* widget = window_of(data)->widget;
    GdkWindow* surface = gtk_widget_get_window(widget);
    if (surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN))
        gtk_window_unfullscreen(GTK_WINDOW(widget));
    else
        gtk_window_fullscreen(GTK_WINDOW(widget));
}

void zoom_in_action(GSimpleAction*, GVariant*, gpointer data) {
    zoom_by(*window_of(data), 1);
}

void zoom_out_action(GSimpleAction*, GVariant*, gpointer data) {
    zoom_by(*window_of(data), -1);
}

void zoom_reset_action(GSimpleAction*, GVariant*, gpointer data) {
    zoom_by(*window_of(data), 0);
}

void show_menu_action(GSimpleAction*, GVariant*, gpointer data) {
    GtkMenuButton* menu = window_of(data)->menu;
    if (menu)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(menu),
                                     !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(menu)));
}

void find_action(GSimpleAction*, GVariant*, gpointer data) {
    if (window_of(data)->view) find_in_page(window_of(data)->view);
}

// As window.print() does: GTK's print dialog for the page.
void print_action(GSimpleAction*, GVariant*, gpointer data) {
    ShellWindow* window = window_of(data);
    if (!window->view) return;
    WebKitPrintOperation* operation = webkit_print_operation_new(window->view);
    webkit_print_operation_run_dialog(operation, GTK_WINDOW(window->widget));
    g_object_unref(operation);
}

// The window's actions; their keys are set with the application's (app_actions).
constexpr GActionEntry WINDOW_ACTIONS[] = {
    {"close", close_action, nullptr, nullptr, nullptr, {}},
    {"fullscreen", fullscreen_action, nullptr, "false", nullptr, {}},
    {"zoom-in", zoom_in_action, nullptr, nullptr, nullptr, {}},
    {"zoom-out", zoom_out_action, nullptr, nullptr, nullptr, {}},
    {"zoom-reset", zoom_reset_action, nullptr, nullptr, nullptr, {}},
    {"show-menu", show_menu_action, nullptr, nullptr, nullptr, {}},
    {"find", find_action, nullptr, nullptr, nullptr, {}},
    {"print", print_action, nullptr, nullptr, nullptr, {}},
};

void add_window_actions(ShellWindow& window) {
    g_action_map_add_action_entries(G_ACTION_MAP(window.widget), WINDOW_ACTIONS,
                                    G_N_ELEMENTS(WINDOW_ACTIONS), &window);
}

}  // namespace
}  // namespace rovu
