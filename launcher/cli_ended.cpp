#include "launcher/cli_ended.hpp"

#include <string.h>
#include <sys/wait.h>

#include "launcher/cli_address.hpp"

namespace rovu {

std::string how_it_ended(int wait_status) {
    if (WIFEXITED(wait_status))
        return "it exited with status " + std::to_string(WEXITSTATUS(wait_status));
    if (WIFSIGNALED(wait_status)) {
        const int sig = WTERMSIG(wait_status);
        const char* name = sigabbrev_np(sig);
        return "it was ended by signal " + std::to_string(sig) +
               (name ? " (SIG" + std::string(name) + ")" : std::string());
    }
    return "it ended with wait status " + std::to_string(wait_status);
}

std::string stderr_said(const OutputTail* tail) {
    const std::string lines = tail ? tail->last_lines() : std::string();
    if (lines.empty()) return {};
    return " The last lines of its standard error: " + lines;
}

std::string cli_stopped(int wait_status, const OutputTail* tail) {
    return "the Rovu CLI stopped: " + how_it_ended(wait_status) + "." + stderr_said(tail);
}

std::string cli_page_failed(std::string_view address, std::string_view error,
                            const OutputTail* tail) {
    return "the Rovu CLI's page at " + shown_address(address) + " could not be loaded (" +
           std::string(error) + "), so the CLI was stopped." + stderr_said(tail);
}

}  // namespace rovu
