#include "installer/desktop_proxy.hpp"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "base/ascii_case.hpp"

namespace rovu {
namespace {

std::mutex lookup_mutex;
ProxyLookup installed_lookup;

ProxyLookup current_lookup() {
    std::lock_guard lock(lookup_mutex);
    return installed_lookup;
}

const char* process_env(const char* name) {
    return std::getenv(name);
}

std::string_view scheme_of(std::string_view url) {
    const std::size_t colon = url.find(':');
    return colon == std::string_view::npos ? std::string_view() : url.substr(0, colon);
}

}  // namespace

void set_desktop_proxy_lookup(ProxyLookup lookup) {
    std::lock_guard lock(lookup_mutex);
    installed_lookup = std::move(lookup);
}

bool curl_proxy_set_by_user(const EnvironmentLookup& env) {
    // curl reads the lower-case http_proxy only, but a person who set HTTP_PROXY meant
    // something by it too: the desktop does not overrule them either.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
        if (env(name)) return true;
    return false;
}

std::string desktop_proxy_for(const std::string& url, const ProxyLookup& lookup,
                              const EnvironmentLookup& env) {
    if (!lookup || curl_proxy_set_by_user(env)) return {};
    return lookup(url);
}

std::vector<std::string> proxy_variables(const std::string& url, const std::string& proxy) {
    if (proxy.empty()) return {};
    const std::string_view scheme = scheme_of(url);
    if (ascii_iequals(scheme, "https")) return {"https_proxy=" + proxy};
    if (ascii_iequals(scheme, "http")) return {"http_proxy=" + proxy};
    // Any other scheme curl would fetch goes the same way as everything else.
    return {"all_proxy=" + proxy};
}

std::vector<std::string> curl_environment(const std::string& url) {
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) environment.emplace_back(*entry);
    for (std::string& variable :
         proxy_variables(url, desktop_proxy_for(url, current_lookup(), process_env)))
        environment.push_back(std::move(variable));
    return environment;
}

std::string desktop_proxy_note(const std::string& url) {
    const std::string proxy = desktop_proxy_for(url, current_lookup(), process_env);
    return proxy.empty() ? std::string() : ", through the desktop's proxy " + proxy;
}

}  // namespace rovu
