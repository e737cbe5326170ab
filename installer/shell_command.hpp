#pragma once
// The installer's network, hashing and archive work is done by the system's own tools,
// each started through /bin/sh. This is the one place that starts those shells.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/child_process.hpp"
#include "base/result.hpp"

namespace rovu {

// `value` for a place between single quotes in a command line: each ' becomes '\'' so the
// shell always reads the value as one word.
std::string shell_quoted(std::string_view value);

// Runs `/bin/sh -c command` with empty stdin and waits for it. Exit 0: its stdout (lossy
// UTF-8, untrimmed). Otherwise: its stderr (lossy UTF-8, trimmed) as the failure; a shell
// that cannot be started or waited for fails with the system's error text. `env` ("NAME=value"
// entries), when given, is the shell's whole environment.
Result<std::string> run_shell(const std::string& command,
                              std::optional<std::vector<std::string>> env = std::nullopt);

// Starts `/bin/sh -c command` with empty stdin, the application's stdout and its stderr on a
// pipe (Child::take_stderr), and returns at once; the caller reads that pipe and waits. `env`
// as for run_shell.
Result<Child> start_shell(const std::string& command,
                          std::optional<std::vector<std::string>> env = std::nullopt);

}  // namespace rovu
