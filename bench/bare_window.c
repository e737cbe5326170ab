/* The floor for the launcher's benchmarks: the least a GTK 3 + WebKitGTK 4.1 program does to
 * show the same pages. One window, one web view, nothing else.
 *
 *   bare_window [--trace] --pages DIR [--then URL [--after MS]]
 *       serves DIR's files under bare://app/ and opens index.html with a one-line stand-in for
 *       the page bridge; prints "first-invoke UNIX_MS" when the page makes its first call. Then
 *       it quits, or with --then navigates the same view to URL (the hand-over, in the web
 *       process that already runs), MS milliseconds after that call (default 0), printing
 *       "navigated UNIX_MS" as it does, and stays open until SIGTERM or SIGINT.
 *   bare_window [--trace] --url URL
 *       opens URL, prints "load-finished UNIX_MS" when it has loaded, and stays open until
 *       SIGTERM or SIGINT.
 *
 * Those lines are all it adds without --trace: the benchmarks' floor carries no instruments.
 * With --trace it also prints the same timeline as the test build rovu-e2e with ROVU_TRACE,
 * "bare: trace UNIX_MS STEP[: DETAIL][ (pid N)] [cpu MS]", for the steps a bare window has: the
 * same step names, the same wall clock and CPU time, and the same page moments
 * (tests/roads/page_moments.js, in an isolated world), so that bench/launch.sh can set the two
 * side by side.
 */
#include <dirent.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

static const char* pages_dir;
static const char* then_url;
static guint then_after_ms;
static gboolean tracing;
static gboolean invoked;

static double millis_on(clockid_t clock) {
    struct timespec now;
    clock_gettime(clock, &now);
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1e6;
}

static void print_moment(const char* what) {
    printf("%s %lld\n", what, (long long)(g_get_real_time() / 1000));
    fflush(stdout);
}

/* A stamp made as its step happens also carries the process's CPU time so far, cpu (ms). */
static void print_line(double at, const char* step, const char* detail, long pid, double cpu) {
    if (!tracing) return;
    printf("bare: trace %.3f %s", at, step);
    if (detail && *detail) printf(": %s", detail);
    if (pid) printf(" (pid %ld)", pid);
    if (cpu >= 0) printf(" [cpu %.1f]", cpu);
    printf("\n");
    fflush(stdout);
}

static void print_stamp(double at, const char* step, const char* detail, long pid) {
    print_line(at, step, detail, pid, -1);
}

static void stamp(const char* step, const char* detail) {
    print_line(millis_on(CLOCK_REALTIME), step, detail, 0, millis_on(CLOCK_PROCESS_CPUTIME_ID));
}

/* The same origin form as the test build prints: scheme, host and port, never the query. */
static char* origin_of(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, NULL) : NULL;
    if (!parsed) return g_strdup("");
    char* origin = g_uri_get_port(parsed) > 0
                       ? g_strdup_printf("%s://%s:%d", g_uri_get_scheme(parsed),
                                         g_uri_get_host(parsed), g_uri_get_port(parsed))
                       : g_strdup_printf("%s://%s", g_uri_get_scheme(parsed),
                                         g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "");
    g_uri_unref(parsed);
    return origin;
}

/* A process's CPU time so far, as the test build reports it. */
static void stamp_cpu(long pid, const char* name, unsigned long long user, unsigned long long sys,
                      double tick_ms) {
    char* detail = g_strdup_printf("%s %.0f ms", name, (double)(user + sys) * tick_ms);
    print_stamp(millis_on(CLOCK_REALTIME), "process used CPU", detail, pid);
    g_free(detail);
}

/* When WebKit's helper processes began, and the CPU time each process has used so far, ours
 * included, from /proc, as the test build reports them. */
static void stamp_process_tree(void) {
    const double boot_to_wall = millis_on(CLOCK_REALTIME) - millis_on(CLOCK_BOOTTIME);
    const double tick_ms = 1000.0 / (double)sysconf(_SC_CLK_TCK);
    GHashTable* ours = g_hash_table_new(g_direct_hash, g_direct_equal);
    for (int pass = 0; pass < 3; ++pass) {
        DIR* proc = opendir("/proc");
        if (!proc) break;
        struct dirent* entry;
        while ((entry = readdir(proc)) != NULL) {
            const long pid = atol(entry->d_name);
            if (pid <= 0 || g_hash_table_contains(ours, GINT_TO_POINTER(pid))) continue;
            char* file = g_strdup_printf("/proc/%ld/stat", pid);
            char* stat = NULL;
            gboolean read = g_file_get_contents(file, &stat, NULL, NULL);
            g_free(file);
            if (!read) continue;
            char* open = strchr(stat, '(');
            char* close = strrchr(stat, ')');
            long parent = 0;
            unsigned long long user = 0, sys = 0, start = 0;
            /* After the name: state, ppid, 9 more fields, utime, stime, 6 more, starttime. */
            if (open && close &&
                sscanf(close + 2, "%*c %ld %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu %llu %*s %*s "
                                  "%*s %*s %*s %*s %llu",
                       &parent, &user, &sys, &start) == 4 &&
                (pid == getpid() || g_hash_table_contains(ours, GINT_TO_POINTER(parent)))) {
                g_hash_table_add(ours, GINT_TO_POINTER(pid));
                *close = '\0';
                stamp_cpu(pid, open + 1, user, sys, tick_ms);
                if (pid != getpid())
                    print_stamp(boot_to_wall + (double)start * tick_ms,
                                "process began (10 ms ticks)", open + 1, pid);
            }
            g_free(stat);
        }
        closedir(proc);
    }
    g_hash_table_destroy(ours);
}

/* The page's moments as tests/roads/page_moments.js sends them: {origin, marks: [[name,
 * unix_ms], ...]}. After the CLI's first paint, when WebKit's helpers began. */
static void on_page_moments(WebKitUserContentManager* manager, WebKitJavascriptResult* message,
                            gpointer unused) {
    (void)manager;
    (void)unused;
    JSCValue* sent = webkit_javascript_result_get_js_value(message);
    JSCValue* origin_value = jsc_value_object_get_property(sent, "origin");
    char* origin = jsc_value_to_string(origin_value);
    JSCValue* marks = jsc_value_object_get_property(sent, "marks");
    gboolean painted = FALSE;
    JSCValue* length = jsc_value_object_get_property(marks, "length");
    const int count = jsc_value_to_int32(length);
    for (int i = 0; i < count; ++i) {
        JSCValue* mark = jsc_value_object_get_property_at_index(marks, (guint)i);
        JSCValue* name = jsc_value_object_get_property_at_index(mark, 0);
        JSCValue* at = jsc_value_object_get_property_at_index(mark, 1);
        char* name_text = jsc_value_to_string(name);
        print_stamp(jsc_value_to_double(at), name_text, origin, 0);
        painted |= strcmp(name_text, "page first-contentful-paint") == 0;
        g_free(name_text);
        g_object_unref(at);
        g_object_unref(name);
        g_object_unref(mark);
    }
    if (painted && g_str_has_prefix(origin, "http")) stamp_process_tree();
    g_object_unref(length);
    g_object_unref(marks);
    g_object_unref(origin_value);
    g_free(origin);
}

static const char* content_type_of(const char* path) {
    if (g_str_has_suffix(path, ".js")) return "text/javascript";
    if (g_str_has_suffix(path, ".html")) return "text/html";
    return "application/octet-stream";
}

static void serve_page(WebKitURISchemeRequest* request, gpointer unused) {
    (void)unused;
    const char* name = webkit_uri_scheme_request_get_path(request);
    stamp("page file requested", name);
    char* file = g_build_filename(pages_dir, name, NULL);
    char* bytes = NULL;
    gsize size = 0;
    if (strstr(name, "..") == NULL && g_file_get_contents(file, &bytes, &size, NULL)) {
        GInputStream* stream = g_memory_input_stream_new_from_data(bytes, (gssize)size, g_free);
        stamp("page file served", name);
        webkit_uri_scheme_request_finish(request, stream, (gint64)size, content_type_of(name));
        g_object_unref(stream);
    } else {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }
    g_free(file);
}

static gboolean navigate_then(gpointer view) {
    stamp("navigation to another origin", "");
    print_moment("navigated");
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), then_url);
    return G_SOURCE_REMOVE;
}

static void on_invoke(WebKitUserContentManager* manager, WebKitJavascriptResult* message,
                      gpointer view) {
    (void)manager;
    (void)message;
    stamp("page call received", "");
    if (invoked) return;
    invoked = TRUE;
    print_moment("first-invoke");
    if (!then_url) {
        gtk_main_quit();
        return;
    }
    g_timeout_add(then_after_ms, navigate_then, view);
}

static const char* load_event_name(WebKitLoadEvent event) {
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

static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer unused) {
    (void)unused;
    char* origin = origin_of(view);
    stamp(load_event_name(event), origin);
    if (event == WEBKIT_LOAD_FINISHED && !pages_dir) print_moment("load-finished");
    g_free(origin);
}

static void on_web_process(WebKitWebContext* context, gpointer unused) {
    (void)context;
    (void)unused;
    stamp("web process launching", "");
}

static gboolean on_map(GtkWidget* window, GdkEvent* event, gpointer unused) {
    (void)window;
    (void)event;
    (void)unused;
    stamp("window mapped", "");
    return FALSE;
}

static gboolean on_draw(GtkWidget* window, cairo_t* cr, gpointer unused) {
    (void)window;
    (void)cr;
    (void)unused;
    static gboolean drawn;
    if (!drawn) stamp("window first drawn", "");
    drawn = TRUE;
    return FALSE;
}

static gboolean on_signal(gpointer unused) {
    (void)unused;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

/* The page's calls go nowhere: the first one is the moment measured. */
static const char BRIDGE[] =
    "window.rovuShell = { invoke(name) {"
    " window.webkit.messageHandlers.invoke.postMessage(name); return new Promise(() => {}); },"
    " listen() { return Promise.resolve(); } };";

static int usage(void) {
    fprintf(stderr,
            "usage: bare_window [--trace] --pages DIR [--then URL [--after MS]] | [--trace] --url URL\n");
    return 2;
}

int main(int argc, char** argv) {
    const char* url = NULL;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--trace") == 0)
            tracing = TRUE;
        else if (strcmp(argv[i], "--pages") == 0 && i + 1 < argc)
            pages_dir = argv[++i];
        else if (strcmp(argv[i], "--then") == 0 && i + 1 < argc)
            then_url = argv[++i];
        else if (strcmp(argv[i], "--after") == 0 && i + 1 < argc)
            then_after_ms = (guint)atoi(argv[++i]);
        else if (strcmp(argv[i], "--url") == 0 && i + 1 < argc)
            url = argv[++i];
        else
            return usage();
    }
    if ((pages_dir == NULL) == (url == NULL) || (then_url && !pages_dir)) return usage();
    stamp("run started", "");
    /* As the launcher does with no session bus to go on (shell/gtk/session_bus.hpp): an address
     * nothing can use, before any thread starts, so that neither GTK nor WebKit starts a bus
     * through dbus-launch, which here would outlive the floor and stall its page. */
    const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    gchar* socket = runtime && *runtime ? g_build_filename(runtime, "bus", NULL) : NULL;
    if (!(bus && *bus) && !(socket && g_file_test(socket, G_FILE_TEST_EXISTS)))
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    g_free(socket);
    gtk_init(&argc, &argv);
    stamp("display open", "");
    WebKitWebContext* context = webkit_web_context_get_default();
    /* As the launcher does: its web process is sandboxed too, so the floor pays the same. */
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(on_web_process), NULL);
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    WebKitWebView* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, NULL));
    stamp("web view created", "");
    if (tracing || !pages_dir) g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
    const char* start;
    if (pages_dir) {
        webkit_web_context_register_uri_scheme(context, "bare", serve_page, NULL, NULL);
        webkit_user_content_manager_add_script(
            manager,
            webkit_user_script_new(BRIDGE, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL));
        g_signal_connect(manager, "script-message-received::invoke", G_CALLBACK(on_invoke), view);
        webkit_user_content_manager_register_script_message_handler(manager, "invoke");
        start = "bare://app/index.html";
    } else {
        start = url;
    }
    g_unix_signal_add(SIGTERM, on_signal, NULL);
    g_unix_signal_add(SIGINT, on_signal, NULL);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    char* moments = NULL;
    if (tracing && g_file_get_contents(TIMELINE_DIR "/page_moments.js", &moments, NULL, NULL)) {
        webkit_user_content_manager_add_script(
            manager, webkit_user_script_new_for_world(moments, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                      "bare-timeline", NULL, NULL));
        g_free(moments);
        g_signal_connect(manager, "script-message-received::timeline",
                         G_CALLBACK(on_page_moments), NULL);
        webkit_user_content_manager_register_script_message_handler_in_world(manager, "timeline",
                                                                             "bare-timeline");
    }
    if (tracing) {
        g_signal_connect(window, "map-event", G_CALLBACK(on_map), NULL);
        g_signal_connect(window, "draw", G_CALLBACK(on_draw), NULL);
    }
    webkit_web_view_load_uri(view, start);
    gtk_widget_show_all(window);
    stamp("window presented", "");
    gtk_main();
    return 0;
}
