// The launch timeline of the test build: with ROVU_TRACE set, every stamp of base/trace.hpp
// becomes one line on stderr, "rovu-e2e: trace UNIX_MS STEP[: DETAIL][ (pid N)] [cpu MS]": the
// wall clock in milliseconds with microsecond fractions (the clock the CLI stamps its log with
// and the pages' performance.timeOrigin is on, so all three line up) and the CPU time the
// process has used so far. Beside the stamps the shell makes itself, the hook watches what the
// shell hands it: the web context (a web process about to launch), the view (load events, and
// the page's own moments as they happen, from page_moments.js) and the window (mapped, first
// drawn). When the CLI's page has painted it adds when each of WebKit's helper processes began
// and the CPU time each process has used, from /proc.
#include <dirent.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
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

// One write per line, so that lines from several threads never interleave. A stamp made as
// its step happens also carries the CPU time the process has used so far, `cpu` (ms).
void print_line(double at, std::string_view step, std::string_view detail, std::int64_t pid,
                double cpu = -1) {
    std::string line = "rovu-e2e: trace ";
    char when[32];
    std::snprintf(when, sizeof when, "%.3f ", at);
    line += when;
    line += step;
    if (!detail.empty()) line.append(": ").append(detail);
    if (pid != 0) line += " (pid " + std::to_string(pid) + ")";
    if (cpu >= 0) {
        std::snprintf(when, sizeof when, " [cpu %.1f]", cpu);
        line += when;
    }
    line += '\n';
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

constexpr const char* TIMELINE_WORLD = "rovu-e2e-timeline";

void stamp(std::string_view step, std::string_view detail = {}, std::int64_t pid = 0) {
    print_line(millis_on(CLOCK_REALTIME), step, detail, pid, millis_on(CLOCK_PROCESS_CPUTIME_ID));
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

// The fields of /proc/PID/stat after the command name (state first), and that name.
std::vector<std::string> stat_fields(pid_t pid, std::string& name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), {});
    const auto open = stat.find('('), close = stat.rfind(')');
    std::vector<std::string> fields;
    if (open == std::string::npos || close == std::string::npos) return fields;
    name = stat.substr(open + 1, close - open - 1);
    for (std::size_t at = close + 2; at < stat.size();) {
        const std::size_t space = stat.find(' ', at);
        fields.push_back(stat.substr(at, space - at));
        if (space == std::string::npos) break;
        at = space + 1;
    }
    return fields;
}

// The process tree below us: when each of WebKit's helpers began (/proc gives it in clock
// ticks since boot, which the difference between the boot-time and wall clocks turns into
// wall-clock milliseconds) and how much CPU time each process has used so far, ours included.
void stamp_process_tree() {
    const double boot_to_wall = millis_on(CLOCK_REALTIME) - millis_on(CLOCK_BOOTTIME);
    const double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    const auto used_cpu = [tick_ms](const std::vector<std::string>& fields) {
        return std::to_string(static_cast<long>((std::strtod(fields[11].c_str(), nullptr) +
                                                 std::strtod(fields[12].c_str(), nullptr)) *
                                                tick_ms)) +
               " ms";
    };
    std::string name;
    if (const auto self = stat_fields(getpid(), name); self.size() > 19)
        stamp("process used CPU", name + " " + used_cpu(self), getpid());
    std::set<pid_t> ours{getpid()};
    // Parents start before their children, so ascending pids find most of a tree in one pass;
    // a few passes catch pids that wrapped around.
    for (int pass = 0; pass < 3; ++pass) {
        DIR* proc = opendir("/proc");
        if (!proc) return;
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid <= 0 || ours.contains(pid)) continue;
            const auto fields = stat_fields(pid, name);
            // State, ppid, ... utime and stime are the 12th and 13th, starttime the 20th.
            if (fields.size() < 20) continue;
            const pid_t parent = static_cast<pid_t>(std::atoi(fields[1].c_str()));
            if (!ours.contains(parent)) continue;
            ours.insert(pid);
            stamp("process used CPU", name + " " + used_cpu(fields), pid);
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

// The page's moments as page_moments.js sends them, each printed at the time it happened with
// the page's origin. The CLI's first paint is the last moment the timeline waits for; WebKit's
// helpers are looked up then.
void print_page_moments(WebKitJavascriptResult* message) {
    char* text = jsc_value_to_json(webkit_javascript_result_get_js_value(message), 0);
    const Json sent = Json::parse(text ? text : "{}", nullptr, false);
    g_free(text);
    if (!sent.is_object()) return;
    const std::string origin = sent.value("origin", "");
    const Json marks = sent.value("marks", Json::array());
    bool painted = false;
    if (marks.is_array())
        for (const Json& mark : marks)
            if (mark.is_array() && mark.size() == 2 && mark[0].is_string() && mark[1].is_number()) {
                print_line(mark[1].get<double>(), mark[0].get<std::string>(), origin, 0);
                painted |= mark[0] == "page first-contentful-paint";
            }
    if (painted && origin.starts_with("http")) stamp_process_tree();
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

// page_moments.js, in the timeline's own world at the start of every page. The bridge takes
// every script away as the window leaves our pages, so it is put back as each load starts.
void watch_view(WebKitWebView* view) {
    static const std::string source = [] {
        std::ifstream file(ROVU_SOURCE_DIR "/tests/roads/page_moments.js");
        return std::string((std::istreambuf_iterator<char>(file)), {});
    }();
    static WebKitUserScript* const script = webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, TIMELINE_WORLD, nullptr, nullptr);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    webkit_user_content_manager_add_script(content, script);
    g_signal_connect(content, "script-message-received::timeline",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* message,
                                    gpointer) { print_page_moments(message); }),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler_in_world(content, "timeline",
                                                                         TIMELINE_WORLD);
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                         stamp(load_event_name(event), origin_of(v));
                         if (event != WEBKIT_LOAD_STARTED) return;
                         WebKitUserContentManager* c = webkit_web_view_get_user_content_manager(v);
                         webkit_user_content_manager_remove_script(c, script);
                         webkit_user_content_manager_add_script(c, script);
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
}

}  // namespace

void install_timeline_from_env() {
    if (std::getenv("ROVU_TRACE") == nullptr) return;
    install_trace_hook(on_stamp);
}

}  // namespace rovu
