#pragma once
// The desktop's proxy settings as GLib's proxy resolver reads them (GNOME's settings where the
// desktop is GNOME, the environment elsewhere). GIO only: the window and rovu-doctor both use
// it to answer the installer's proxy question (installer/desktop_proxy.hpp).
#include <string>

namespace rovu {

// The proxy the desktop names for `url` ("http://host:port"), or empty for a direct connection,
// when the resolver cannot say, or outside a desktop session. Any thread.
std::string desktop_proxy_lookup(const std::string& url);

// Gives the installer desktop_proxy_lookup; once, before any command runs.
void use_desktop_proxy_for_installs();

}  // namespace rovu
