#include "shell/gtk/downloads.hpp"

#include <webkit2/webkit2.h>

#include "shell/gtk/navigation.hpp"

namespace rovu {
namespace {

bool sent_as_attachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers =
        response ? webkit_uri_response_get_http_headers(response) : nullptr;
    if (!headers) return false;
    char* disposition = nullptr;
    if (!soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) {
        // A header libsoup cannot read is still a request to save the body somewhere.
        return soup_message_headers_get_one(headers, "Content-Disposition") != nullptr;
    }
    const bool attachment = disposition && g_ascii_strcasecmp(disposition, "inline") != 0;
    g_free(disposition);
    return attachment;
}

}  // namespace

void refuse_downloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                         // Should WebKit ask for a file name before the cancel lands, it gets
                         // none: the download is answered as decided, with no destination.
                         g_signal_connect(download, "decide-destination",
                                          G_CALLBACK(+[](WebKitDownload* d, gchar*, gpointer) {
                                              webkit_download_cancel(d);
                                              return TRUE;
                                          }),
                                          nullptr);
                         webkit_download_cancel(download);
                     }),
                     nullptr);
}

bool decide_response(ShellWindow& window, WebKitResponsePolicyDecision* decision) {
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    bool take = webkit_response_policy_decision_is_mime_type_supported(decision) &&
                !sent_as_attachment(response);
    // A redirect that slipped past the navigation policy ends here for the top frame.
    if (take && webkit_response_policy_decision_is_main_frame_main_resource(decision) &&
        (window.place == Place::landing || window.place == Place::cli_page)) {
        const char* uri = webkit_uri_response_get_uri(response);
        take = origin_of(uri) == window.cli_origin;
    }
    if (take)
        webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
    else
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return true;
}

}  // namespace rovu
