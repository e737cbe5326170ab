#pragma once
// The desktop's proxy settings as GLib's proxy resolver reads them (GNOME's settings where the
// desktop is GNOME, the environment elsewhere). GIO only, no GTK: the window uses it for its
// own proxy, and app/run.cpp and rovu-doctor give it to the installer as its proxy lookup
// (installer/desktop_proxy.hpp), so both answer the installer's question the same way.
#include <string>

namespace rovu {

// The proxy the desktop names for `url` ("http://host:port"), or empty for a direct connection,
// when the resolver cannot say, or outside a desktop session. Any thread.
std::string desktop_proxy_lookup(const std::string& url);

}  // namespace rovu
