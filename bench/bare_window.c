/* The floor for the launcher's benchmarks: the least a GTK 3 + WebKitGTK 4.1 program does to
 * show the same pages. One window, one web view, nothing else.
 *
 *   bare_window --pages DIR   serves DIR's files under bare://app/ and opens index.html with a
 *                             one-line stand-in for the page bridge; prints
 *                             "first-invoke UNIX_MILLIS" when the page makes its first call,
 *                             then quits
 *   bare_window --url URL     opens URL, prints "load-finished UNIX_MILLIS" when it has loaded,
 *                             and stays open until SIGTERM or SIGINT
 */
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char* pages_dir;

static void print_moment(const char* what) {
    printf("%s %lld\n", what, (long long)(g_get_real_time() / 1000));
    fflush(stdout);
}

static const char* content_type_of(const char* path) {
    if (g_str_has_suffix(path, ".js")) return "text/javascript";
    if (g_str_has_suffix(path, ".html")) return "text/html";
    return "application/octet-stream";
}

static void serve_page(WebKitURISchemeRequest* request, gpointer unused) {
    (void)unused;
    const char* name = webkit_uri_scheme_request_get_path(request);
    char* file = g_build_filename(pages_dir, name, NULL);
    char* bytes = NULL;
    gsize size = 0;
    if (strstr(name, "..") == NULL && g_file_get_contents(file, &bytes, &size, NULL)) {
        GInputStream* stream = g_memory_input_stream_new_from_data(bytes, (gssize)size, g_free);
        webkit_uri_scheme_request_finish(request, stream, (gint64)size, content_type_of(name));
        g_object_unref(stream);
    } else {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }
    g_free(file);
}

static void on_invoke(WebKitUserContentManager* manager, WebKitJavascriptResult* message,
                      gpointer unused) {
    (void)manager;
    (void)message;
    (void)unused;
    print_moment("first-invoke");
    gtk_main_quit();
}

static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer unused) {
    (void)view;
    (void)unused;
    if (event == WEBKIT_LOAD_FINISHED) print_moment("load-finished");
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

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "--pages") != 0 && strcmp(argv[1], "--url") != 0)) {
        fprintf(stderr, "usage: bare_window --pages DIR | --url URL\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    /* As the launcher does: its web process is sandboxed too, so the floor pays the same. */
    webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    WebKitWebView* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, NULL));
    const char* start;
    if (strcmp(argv[1], "--pages") == 0) {
        pages_dir = argv[2];
        webkit_web_context_register_uri_scheme(webkit_web_view_get_context(view), "bare",
                                               serve_page, NULL, NULL);
        webkit_user_content_manager_add_script(
            manager,
            webkit_user_script_new(BRIDGE, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL));
        g_signal_connect(manager, "script-message-received::invoke", G_CALLBACK(on_invoke), NULL);
        webkit_user_content_manager_register_script_message_handler(manager, "invoke");
        start = "bare://app/index.html";
    } else {
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
        start = argv[2];
    }
    g_unix_signal_add(SIGTERM, on_signal, NULL);
    g_unix_signal_add(SIGINT, on_signal, NULL);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(view, start);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
