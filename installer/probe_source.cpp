#include "base/utf8.hpp"
#include "installer/probes.hpp"
#include "installer/shell_command.hpp"

namespace rovu {

std::string probe_source(const std::string& url) {
    // "|| true" makes the shell succeed whatever curl did, so what curl printed is judged.
    const std::string command =
        "curl -sIL --connect-timeout 4 --max-time 8 -o /dev/null -w '%{http_code}' '" +
        shell_quoted(url) + "' 2>/dev/null || true";
    auto output = run_shell(command);
    if (!output) return "";
    return std::string(trim_unicode(*output));
}

}  // namespace rovu
