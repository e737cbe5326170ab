// The launch timeline of the test build: with ROVU_TRACE set, every stamp of base/trace.hpp
// becomes one line on stderr, "rovu-e2e: trace UNIX_MS STEP[: DETAIL][ (pid N)]", with the
// wall clock in milliseconds and microsecond fractions: the clock the CLI stamps its log with
// and the pages' performance.timeOrigin is on, so all three line up. Beside the stamps the
// shell makes itself, the hook watches what the shell hands it: the web context (a web
// process about to launch), the view (load events, and the page's own moments once each page
// has loaded and painted) and the window (mapped, first drawn). When the CLI's page has
// painted it adds when each of WebKit's helper processes began, from /proc.
#include <dirent.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/trace.hpp"
#include "tests/roads/e2e_build.hpp"

namespace rovu {
namespace {

double millis_on(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// One write per line, so that lines from several threads never interleave.
void print_line(double at, std::string_view step, std::string_view detail, std::int64_t pid) {
    std::string line = "rovu-e2e: trace ";
    char when[32];
    std::snprintf(when, sizeof when, "%.3f ", at);
    line += when;
    line += step;
    if (!detail.empty()) line.append(": ").append(detail);
    if (pid != 0) line += " (pid " + std::to_string(pid) + ")";
    line += '\n';
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

void stamp(std::string_view step, std::string_view detail = {}, std::int64_t pid = 0) {
    print_line(millis_on(CLOCK_REALTIME), step, detail, pid);
}

// "node -v", "/bin/bash -lic", "node index.js": the program and its first argument (a
// script by its file name) say which child it is; the rest (a probe script, the CLI's
// options) adds nothing to a timeline.
std::string child_label(std::string_view program, const std::vector<std::string>* argv) {
    std::string label(program);
    if (!argv || argv->size() < 2) return label;
    const std::string& first = (*argv)[1];
    return label + " " + first.substr(first.rfind('/') + 1).substr(0, 60);
}

// Where a view's page comes from, without its path or query: the CLI's address carries a
// token that has no place in a log.
std::string origin_of(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri) return "";
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return "";
    std::string origin = g_uri_get_scheme(parsed);
    if (const char* host = g_uri_get_host(parsed)) origin += std::string("://") + host;
    if (g_uri_get_port(parsed) > 0) origin += ":" + std::to_string(g_uri_get_port(parsed));
    g_uri_unref(parsed);
    return origin;
}

// When each process below us began: /proc gives it in clock ticks since boot, which the
// difference between the boot-time and wall clocks turns into wall-clock milliseconds.
void stamp_helper_starts() {
    const double boot_to_wall = millis_on(CLOCK_REALTIME) - millis_on(CLOCK_BOOTTIME);
    const double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::set<pid_t> ours{getpid()};
    // Parents start before their children, so ascending pids find most of a tree in one pass;
    // a few passes catch pids that wrapped around.
    for (int pass = 0; pass < 3; ++pass) {
        DIR* proc = opendir("/proc");
        if (!proc) return;
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid <= 0 || ours.contains(pid)) continue;
            std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
            std::string stat((std::istreambuf_iterator<char>(file)), {});
            const auto open = stat.find('('), close = stat.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            // Fields after the name: state, ppid, ... starttime is the 20th.
            std::vector<std::string> fields;
            std::size_t at = close + 2;
            while (at < stat.size() && fields.size() < 20) {
                const std::size_t space = stat.find(' ', at);
                fields.push_back(stat.substr(at, space - at));
                if (space == std::string::npos) break;
                at = space + 1;
            }
            if (fields.size() < 20) continue;
            const pid_t parent = static_cast<pid_t>(std::atoi(fields[1].c_str()));
            if (!ours.contains(parent)) continue;
            ours.insert(pid);
            const std::string name = stat.substr(open + 1, close - open - 1);
            // Our own children have their start stamped already, to the microsecond.
            if (parent == getpid() && name != "WebKitNetworkPr" && name != "WebKitWebProces" &&
                name != "bwrap" && name != "xdg-dbus-proxy")
                continue;
            const double started =
                boot_to_wall + std::strtod(fields[19].c_str(), nullptr) * tick_ms;
            print_line(started, "process began (10 ms ticks)", name, pid);
        }
        closedir(proc);
    }
}

std::string page_timing_script() {
    std::ifstream file(ROVU_SOURCE_DIR "/tests/roads/page_timing.js");
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

constexpr const char* TIMELINE_WORLD = "rovu-e2e-timeline";

// Origins whose page moments have been asked for: the waiting room may hand over before its
// load has finished, and is then asked as it leaves.
std::set<std::string> asked_origins;

// The page's moments arrive later, each stamped with the time it happened and the page's
// origin; after the CLI's page, when WebKit's helpers began.
void stamp_page_moments(WebKitWebView* view) {
    static const std::string script = page_timing_script();
    if (!asked_origins.insert(origin_of(view)).second) return;
    webkit_web_view_call_async_javascript_function(
        view, script.c_str(), static_cast<gssize>(script.size()), nullptr, TIMELINE_WORLD, nullptr,
        nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<std::string> origin(static_cast<std::string*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (!value) {
                stamp("page moments unavailable", error ? error->message : "");
                if (error) g_error_free(error);
                return;
            }
            char* text = jsc_value_to_string(value);
            const Json marks = Json::parse(text ? text : "[]", nullptr, false);
            g_free(text);
            g_object_unref(value);
            if (marks.is_array())
                for (const Json& mark : marks)
                    if (mark.is_array() && mark.size() == 2 && mark[0].is_string() &&
                        mark[1].is_number())
                        print_line(mark[1].get<double>(), mark[0].get<std::string>(), *origin, 0);
            if (origin->starts_with("http")) stamp_helper_starts();
        },
        new std::string(origin_of(view)));
}

const char* load_event_name(WebKitLoadEvent event) {
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            return "load started";
        case WEBKIT_LOAD_REDIRECTED:
            return "load redirected";
        case WEBKIT_LOAD_COMMITTED:
            return "load committed";
        case WEBKIT_LOAD_FINISHED:
            return "load finished";
    }
    return "load event";
}

void watch_view(WebKitWebView* view) {
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                         stamp(load_event_name(event), origin_of(v));
                         if (event == WEBKIT_LOAD_FINISHED) stamp_page_moments(v);
                     }),
                     nullptr);
}

void watch_window(GtkWidget* window) {
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                         stamp("window mapped");
                         return FALSE;
                     }),
                     nullptr);
    static bool drawn = false;
    g_signal_connect(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) {
                         if (!drawn) stamp("window first drawn");
                         drawn = true;
                         return FALSE;
                     }),
                     nullptr);
}

void on_stamp(const TraceStamp& s) {
    if (s.step == "child started") {
        stamp(s.step, child_label(s.detail, static_cast<const std::vector<std::string>*>(s.object)),
              s.number);
        return;
    }
    stamp(s.step, s.detail, s.number);
    if (!s.object) return;
    if (s.step == "web context created")
        g_signal_connect(
            s.object, "initialize-web-extensions",
            G_CALLBACK(+[](WebKitWebContext*, gpointer) { stamp("web process launching"); }),
            nullptr);
    else if (s.step == "web view created")
        watch_view(WEBKIT_WEB_VIEW(s.object));
    else if (s.step == "window presented")
        watch_window(GTK_WIDGET(s.object));
    else if (s.step == "navigation to another origin")
        stamp_page_moments(WEBKIT_WEB_VIEW(s.object));
}

}  // namespace

void install_timeline_from_env() {
    if (std::getenv("ROVU_TRACE") == nullptr) return;
    install_trace_hook(on_stamp);
}

}  // namespace rovu
