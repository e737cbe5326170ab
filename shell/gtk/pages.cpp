#include "shell/gtk/pages.hpp"

#include <brotli/decode.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "base/trace.hpp"

namespace rovu {
namespace {

void answer(WebKitURISchemeRequest* request, int status, const char* reason,
            std::string_view content_type, std::string body, const std::string& policy) {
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
    if (!policy.empty())
        soup_message_headers_replace(headers, "Content-Security-Policy", policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void not_found(WebKitURISchemeRequest* request, const std::string& policy) {
    answer(request, 404, "Not Found", "text/plain", "Not Found", policy);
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

const EmbeddedPage* find_page(PageTable pages, std::string_view path) {
    for (const EmbeddedPage& page : pages)
        if (page.key == path) return &page;
    return nullptr;
}

Result<std::string> unpack_page(const EmbeddedPage& page) {
    std::string bytes(page.original_size, '\0');
    std::size_t size = bytes.size();
    const auto status = BrotliDecoderDecompress(page.size, page.data, &size,
                                                reinterpret_cast<uint8_t*>(bytes.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || size != page.original_size)
        return fail("the embedded page " + std::string(page.key) + " is damaged");
    return bytes;
}

std::string_view content_type_of(std::string_view key) {
    if (key.ends_with(".html")) return "text/html";
    if (key.ends_with(".js")) return "text/javascript";
    return "application/octet-stream";
}

void serve_page(WebKitURISchemeRequest* request, const ShellWindow* window, PageTable pages,
                const std::string& policy) {
    // Once a page has handed the window to another origin, nothing loaded from there may
    // read our pages back.
    if (!window || !conduct_in(window->place).our_pages_served) {
        GError* refused = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                                              "the application's pages are closed to this page");
        webkit_uri_scheme_request_finish_error(request, refused);
        g_error_free(refused);
        return;
    }
    const auto [host, path] = host_and_path(webkit_uri_scheme_request_get_uri(request));
    trace("page file requested", path);
    const EmbeddedPage* page = host == APP_HOST ? find_page(pages, path) : nullptr;
    if (!page) return not_found(request, policy);
    auto bytes = unpack_page(*page);
    if (!bytes) {
        GError* damaged = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, bytes.error().c_str());
        webkit_uri_scheme_request_finish_error(request, damaged);
        g_error_free(damaged);
        return;
    }
    trace("page file served", page->key);
    answer(request, 200, "OK", content_type_of(page->key), std::move(*bytes), policy);
}

}  // namespace rovu
