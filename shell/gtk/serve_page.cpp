#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/page_files.hpp"

namespace rovu {
namespace {

void answer(WebKitURISchemeRequest* request, int status, const char* reason,
            std::string_view content_type, std::string body) {
    auto* held = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        held->data(), held->size(), +[](gpointer text) { delete static_cast<std::string*>(text); },
        held);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
    webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
    // The same type as a header, so that the page's own fetch() sees it too.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", std::string(content_type).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void not_found(WebKitURISchemeRequest* request) {
    answer(request, 404, "Not Found", "text/plain", "Not Found");
}

// The host and path of a request for our scheme; no host means the URI could not be read.
std::pair<std::string, std::string> host_and_path(const char* uri) {
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return {};
    std::pair<std::string, std::string> parts{g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "",
                                              g_uri_get_path(parsed)};
    g_uri_unref(parsed);
    return parts;
}

}  // namespace

void GtkShell::serve_page(WebKitURISchemeRequest* request) {
    // Once a page has handed the window to another origin, nothing loaded from there may
    // read our pages back.
    Window* window = window_showing(webkit_uri_scheme_request_get_web_view(request));
    if (!window || window->left_app) {
        GError* refused = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                                              "the application's pages are closed to this page");
        webkit_uri_scheme_request_finish_error(request, refused);
        g_error_free(refused);
        return;
    }
    const auto [host, path] = host_and_path(webkit_uri_scheme_request_get_uri(request));
    const EmbeddedPage* page = host == APP_HOST ? find_page(context_.pages, path) : nullptr;
    if (!page) return not_found(request);
    auto bytes = unpack_page(*page);
    if (!bytes) {
        GError* damaged = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, bytes.error().c_str());
        webkit_uri_scheme_request_finish_error(request, damaged);
        g_error_free(damaged);
        return;
    }
    answer(request, 200, "OK", content_type_of(page->key), std::move(*bytes));
}

}  // namespace rovu
