#include "base/utf8.hpp"
#include "installer/shell_command.hpp"

namespace rovu {

Result<std::string> run_shell(const std::string& command) {
    SpawnOptions options;
    options.argv = {"/bin/sh", "-c", command};
    options.stdin_mode = StdinMode::null;
    auto captured = run_captured(std::move(options));
    if (!captured) return fail(captured.error().text());
    if (exited_with(captured->status, 0)) return lossy_utf8(captured->out);
    return fail(std::string(trim_unicode(lossy_utf8(captured->err))));
}

}  // namespace rovu
