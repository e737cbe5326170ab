#include "installer/shell_command.hpp"

namespace rovu {

Result<Child> start_shell(const std::string& command) {
    SpawnOptions options;
    options.argv = {"/bin/sh", "-c", command};
    options.stdin_mode = StdinMode::inherit;
    options.stdout_mode = OutputMode::inherit;
    options.stderr_mode = OutputMode::inherit;
    auto child = spawn(options);
    if (!child) return fail(child.error().text());
    return std::move(*child);
}

}  // namespace rovu
