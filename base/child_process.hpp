#pragma once
// Starts child processes with posix_spawn. The pipes made here are close-on-exec, so no
// child inherits another child's pipe; any other descriptor the launcher opened without
// close-on-exec is inherited. Everything a child prints is kept as bytes.
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/os_error.hpp"
#include "base/unique_fd.hpp"

namespace rovu {

enum class StdinMode { null, inherit };
enum class OutputMode { pipe, inherit, discard };

struct SpawnOptions {
    // argv[0] is the program; a name without '/' is looked up on the launcher's own PATH.
    std::vector<std::string> argv;
    // "NAME=value" entries; when unset the child gets the launcher's environment.
    std::optional<std::vector<std::string>> env;
    StdinMode stdin_mode = StdinMode::null;
    OutputMode stdout_mode = OutputMode::pipe;
    OutputMode stderr_mode = OutputMode::pipe;
    // setsid(): its own session and process group, no controlling terminal.
    bool new_session = false;
    // Its own process group, so that kill() reaches the group: the child and whatever it
    // started that stayed in it.
    bool new_process_group = false;
};

// A started child. Dropping it closes the pipe ends it still holds; it never signals or
// waits, so a caller that wants the child gone says so with kill() and wait(). A child moved
// from holds no process any more: its pid() is -1, kill() does nothing, try_wait() answers
// nothing and wait() fails with ECHILD.
class Child {
  public:
    Child(pid_t pid, UniqueFd out, UniqueFd err, bool own_group);
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;

    pid_t pid() const { return pid_; }
    bool has_stdout() const { return static_cast<bool>(out_); }
    bool has_stderr() const { return static_cast<bool>(err_); }
    UniqueFd take_stdout() { return std::move(out_); }
    UniqueFd take_stderr() { return std::move(err_); }

    // The raw wait status if the child has ended; nothing while it runs.
    std::optional<int> try_wait();
    // Blocks until the child ends (retrying on EINTR) and returns its raw wait status.
    expected<int, OsError> wait();
    // Sends `sig` to the child, or to its whole group when it has one of its own. Does
    // nothing once the child has been waited for, so a recycled pid is never hit.
    void kill(int sig = SIGKILL);
    bool reaped() const { return status_.has_value(); }

  private:
    pid_t pid_ = -1;
    UniqueFd out_, err_;
    bool own_group_ = false;
    std::optional<int> status_;
};

expected<Child, OsError> spawn(const SpawnOptions& options);

struct Captured {
    int status = 0;  // raw wait status
    std::string out, err;
    bool timed_out = false;
};

// Runs the child to its end, reading stdout and stderr together so that neither can fill
// up and block it. With a deadline, a child still running past it is killed together with
// its process group, and `timed_out` is set.
expected<Captured, OsError> run_captured(
    SpawnOptions options, std::optional<std::chrono::milliseconds> deadline = std::nullopt);

// True when the wait status says the child exited normally with `code`.
bool exited_with(int status, int code);

// The launcher's environment with NAME set to `value`, replacing any inherited NAME.
std::vector<std::string> environment_with(std::string_view name, std::string_view value);

// One read(2) of at most `count` bytes from `fd`, repeated while it is interrupted (EINTR).
// Answers how many bytes it read, which may be fewer than `count`; 0 at the end of the
// stream, -1 on any other error (errno says which).
ssize_t read_retrying(int fd, char* buffer, std::size_t count);

}  // namespace rovu
