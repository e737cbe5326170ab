#pragma once
// Everything the shell is built from, fixed at build time: who the application is, its
// windows, the page files it serves and which built-in functions its pages may use.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace rovu {

// The application's own origin. Its pages, and only they, reach the page bridge.
inline constexpr std::string_view APP_SCHEME = "rovu";
inline constexpr std::string_view APP_HOST = "app";
inline constexpr std::string_view APP_ORIGIN = "rovu://app";

// One page file as the build embedded it: Brotli-compressed bytes keyed by the path from
// the site root ("/index.html").
struct EmbeddedPage {
    std::string_view key;
    const unsigned char* data;
    std::size_t size;
    std::size_t original_size;
};
using PageTable = std::span<const EmbeddedPage>;

struct Identity {
    std::string product_name;
    std::string version;
    std::string package_name;
    std::string description;
    std::string app_id;        // reverse-domain application id
    std::string program_name;  // the Wayland app_id and both halves of X11's WM_CLASS
};

struct WindowConfig {
    std::string label;
    std::string title;
    std::string start_page;  // a key of the page table
    int width = 0, height = 0;
    int min_width = 0, min_height = 0;
};

// Which built-in functions the application's own pages in the named windows may call.
struct PermissionGrant {
    std::vector<std::string> windows;
    std::vector<std::string> allowed;
};

struct AppContext {
    Identity identity;
    std::vector<WindowConfig> windows;
    PageTable pages;
    PermissionGrant permissions;
    // Sent with every page file as its Content-Security-Policy header; none when empty.
    std::string content_security_policy;
};

// Catches a context the shell could not honour (no window, a start page that is not
// embedded, sizes that contradict each other) before anything is shown.
Result<bool> check_app_context(const AppContext& context);

}  // namespace rovu
