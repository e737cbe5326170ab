#pragma once
// The desktop's proxy for the installer's downloads. curl reads its proxy from its own
// variables only; a desktop keeps its proxy in its settings, which only the shell can read.
// The shell (or rovu-doctor) hands in the question once, and curl gets the desktop's answer
// through its environment, so its command line stays as it is. Variables the person set
// always win.
#include <functional>
#include <string>
#include <vector>

namespace rovu {

// The proxy the desktop names for `url` ("http://proxy.example:3128"), or the empty string
// for a direct connection (or no answer). May be called from any thread.
using ProxyLookup = std::function<std::string(const std::string& url)>;

// Looks up an environment variable; nullptr when it is unset.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// Installed once at start, before any command runs; without one curl alone decides.
void set_desktop_proxy_lookup(ProxyLookup lookup);

// True when any variable curl takes its proxy from (or its exceptions) is set, even empty:
// then the person has said how curl goes out.
bool curl_proxy_set_by_user(const EnvironmentLookup& env);

// The desktop's proxy for `url` when curl would use it: none when the person set curl's own
// variables, when no lookup is installed or when the desktop says direct.
std::string desktop_proxy_for(const std::string& url, const ProxyLookup& lookup,
                              const EnvironmentLookup& env);

// The variables that give curl `proxy` for `url`, keyed by the URL's scheme as curl reads
// them ("https_proxy=..." for https, "http_proxy=..." for http); none for an empty proxy.
std::vector<std::string> proxy_variables(const std::string& url, const std::string& proxy);

// The environment a curl for `url` is started with: the launcher's own, plus the desktop's
// proxy where it applies.
std::vector<std::string> curl_environment(const std::string& url);

// For messages about `url`: ", through the desktop's proxy P" when curl was given one, else
// empty. A refusal then names the proxy rather than only the source.
std::string desktop_proxy_note(const std::string& url);

}  // namespace rovu
