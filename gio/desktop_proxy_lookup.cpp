#include "gio/desktop_proxy_lookup.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <string_view>

namespace rovu {
namespace {

bool set_and_not_empty(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// A desktop session names its desktop and has a runtime folder. Without one (a terminal over
// ssh, a service, a test) there are no desktop settings to follow, and asking would cost
// something: the settings backend keeps its state in the runtime folder and, lacking one,
// writes it under ~/.cache instead; and GLib's worker threads, which abort the process where
// a process limit refuses them, would start in rovu-doctor.
bool in_a_desktop_session() {
    return set_and_not_empty("XDG_CURRENT_DESKTOP") && set_and_not_empty("XDG_RUNTIME_DIR");
}

}  // namespace

std::string desktop_proxy_lookup(const std::string& url) {
    if (!in_a_desktop_session()) return {};
    GError* error = nullptr;
    gchar** proxies =
        g_proxy_resolver_lookup(g_proxy_resolver_get_default(), url.c_str(), nullptr, &error);
    if (!proxies) {
        g_clear_error(&error);
        return {};
    }
    // The resolver lists what to try in order; curl takes one, so the first it can use.
    std::string chosen;
    for (gchar** proxy = proxies; *proxy; ++proxy) {
        const char* scheme = g_uri_peek_scheme(*proxy);
        if (!scheme) continue;
        if (g_str_equal(scheme, "direct")) break;
        if (g_str_equal(scheme, "http") || g_str_equal(scheme, "https") ||
            g_str_equal(scheme, "socks5") || g_str_equal(scheme, "socks4") ||
            g_str_equal(scheme, "socks4a") || g_str_equal(scheme, "socks")) {
            // GLib's "socks" is SOCKS5 with the name resolved by the proxy; curl calls that
            // socks5h.
            chosen = g_str_equal(scheme, "socks") || g_str_equal(scheme, "socks5")
                         ? std::string("socks5h") + (*proxy + std::string_view(scheme).size())
                         : std::string(*proxy);
            break;
        }
    }
    g_strfreev(proxies);
    return chosen;
}

}  // namespace rovu
