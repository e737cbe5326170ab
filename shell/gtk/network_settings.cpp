#include "shell/gtk/network_settings.hpp"

#include <webkit2/webkit2.h>

#include <string>

#include "gio/desktop_proxy_lookup.hpp"

namespace rovu {

void keep_loopback_off_proxies(WebKitWebsiteDataManager* data) {
    // WebKit takes fixed proxies per scheme, not a resolver: the desktop's answer for the web
    // at large stands for every address but loopback.
    const std::string http = desktop_proxy_lookup("http://example.com/");
    const std::string https = desktop_proxy_lookup("https://example.com/");
    if (http.empty() && https.empty()) {
        webkit_website_data_manager_set_network_proxy_settings(
            data, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
        return;
    }
    const gchar* loopback[] = {"localhost", "127.0.0.0/8", "::1", nullptr};
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(nullptr, loopback);
    if (!http.empty())
        webkit_network_proxy_settings_add_proxy_for_scheme(settings, "http", http.c_str());
    if (!https.empty())
        webkit_network_proxy_settings_add_proxy_for_scheme(settings, "https", https.c_str());
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                           settings);
    webkit_network_proxy_settings_free(settings);
}

}  // namespace rovu
