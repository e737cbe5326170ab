#include "shell/gtk/desktop_settings.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gio/desktop_proxy_lookup.hpp"
#include "shell/preferred_languages.hpp"

namespace rovu {

// ---- Languages ---------------------------------------------------------------------------

void use_locale_languages(WebKitWebContext* context) {
    std::vector<std::string> tags =
        preferred_languages([](const char* name) { return std::getenv(name); });
    if (tags.empty()) tags.push_back("en-US");
    std::vector<const gchar*> list;
    for (const std::string& tag : tags) list.push_back(tag.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
}

// ---- Proxy -------------------------------------------------------------------------------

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

// ---- Dark style --------------------------------------------------------------------------

namespace {

constexpr const char* PORTAL = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS = "org.freedesktop.portal.Settings";
constexpr const char* APPEARANCE = "org.freedesktop.appearance";
constexpr const char* COLOR_SCHEME = "color-scheme";
// The portal answers at once or not at all; the window does not wait for it either way.
constexpr int PORTAL_TIMEOUT_MS = 3000;

// color-scheme: 0 no preference, 1 prefer dark, 2 prefer light.
enum : guint32 { NO_PREFERENCE = 0, PREFER_DARK = 1, PREFER_LIGHT = 2 };

struct Style {
    // What the GTK theme's own settings said before the portal spoke: "no preference" means
    // that again.
    gboolean theme_prefers_dark = FALSE;
};

Style& style() {
    static Style kept;
    return kept;
}

void apply(GVariant* value) {
    // Some portals wrap the value once more.
    GVariant* inner = value;
    while (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT))
        inner = g_variant_get_variant(inner);
    if (!inner) return;
    guint32 scheme = NO_PREFERENCE;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32))
        scheme = g_variant_get_uint32(inner);
    else if (g_variant_is_of_type(inner, G_VARIANT_TYPE_INT32))
        scheme = static_cast<guint32>(g_variant_get_int32(inner));
    if (inner != value) g_variant_unref(inner);
    const gboolean dark = scheme == PREFER_DARK    ? TRUE
                          : scheme == PREFER_LIGHT ? FALSE
                                                   : style().theme_prefers_dark;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer) {
    const gchar* name_space = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
    if (g_str_equal(name_space, APPEARANCE) && g_str_equal(key, COLOR_SCHEME)) apply(value);
    g_variant_unref(value);
}

void read_with(GDBusConnection* bus, const char* method);

void on_read(GObject* source, GAsyncResult* result, gpointer method) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        // Portals older than ReadOne have Read only.
        if (g_str_equal(static_cast<const char*>(method), "ReadOne") &&
            g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))
            read_with(G_DBUS_CONNECTION(source), "Read");
        g_error_free(error);
        return;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    apply(value);
    g_variant_unref(value);
    g_variant_unref(reply);
}

void read_with(GDBusConnection* bus, const char* method) {
    g_dbus_connection_call(bus, PORTAL, PORTAL_PATH, SETTINGS, method,
                           g_variant_new("(ss)", APPEARANCE, COLOR_SCHEME), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, PORTAL_TIMEOUT_MS, nullptr, on_read,
                           const_cast<char*>(method));
}

}  // namespace

void follow_desktop_style(GApplication* application) {
    GDBusConnection* bus = g_application_get_dbus_connection(application);
    if (!bus) return;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 &style().theme_prefers_dark, nullptr);
    // Subscribed before the first read, so a change in between is not lost.
    g_dbus_connection_signal_subscribe(bus, PORTAL, SETTINGS, "SettingChanged", PORTAL_PATH,
                                       APPEARANCE, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed,
                                       nullptr, nullptr);
    read_with(bus, "ReadOne");
}

}  // namespace rovu
