#include "installer/probes.hpp"

#include <limits>

#include "base/utf8.hpp"
#include "installer/desktop_proxy.hpp"
#include "installer/shell_command.hpp"

namespace rovu {

std::string probe_source(const std::string& url) {
    // "|| true" makes the shell succeed whatever curl did, so what curl printed is judged.
    const std::string command =
        "curl -sIL --connect-timeout 4 --max-time 8 -o /dev/null -w '%{http_code}' '" +
        shell_quoted(url) + "' 2>/dev/null || true";
    auto output = run_shell(command, curl_environment(url));
    if (!output) return "";
    return std::string(trim_unicode(*output));
}

std::uint64_t parse_announced_size(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return 0;
    std::uint64_t value = 0;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

std::uint64_t probe_size(const std::string& url) {
    const std::string command = "curl -sIL --connect-timeout 4 --max-time 8 '" + shell_quoted(url) +
                                "' | tr -d '\\r' | awk "
                                "'tolower($1)==\"content-length:\"{n=$2} END{print n+0}'";
    auto output = run_shell(command, curl_environment(url));
    if (!output) return 0;
    return parse_announced_size(trim_unicode(*output));
}

}  // namespace rovu
