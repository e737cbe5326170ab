#pragma once
// The one place that starts child processes. A child starts with descriptors 0-2 and its
// own pipes only, default signal handling, and a process group of its own (or a session)
// whose life is tied to the launcher's (base/lifeline.hpp). Everything a child prints is
// kept as bytes.
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <functional>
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
    // argv[0] is the program; a name without '/' is looked up on the launcher's own PATH (as
    // the environment children get has it).
    std::vector<std::string> argv;
    // "NAME=value" entries; when unset the child gets the launcher's environment (its
    // snapshot, once snapshot_child_environment has taken one).
    std::optional<std::vector<std::string>> env;
    StdinMode stdin_mode = StdinMode::null;
    OutputMode stdout_mode = OutputMode::pipe;
    OutputMode stderr_mode = OutputMode::pipe;
    // setsid(): a session of its own, no controlling terminal. Without it the child still
    // leads a process group of its own.
    bool new_session = false;
};

// What Child::try_wait found.
struct Poll {
    enum class Is { running, ended, unknown };
    Is is = Is::running;
    int status = 0;   // the raw wait status, once ended (the child is then reaped)
    OsError error{};  // why the child could not be asked, when unknown
    bool ended() const { return is == Is::ended; }
    bool running() const { return is == Is::running; }
};

// A started child, the leader of its own process group. Dropping it closes the pipe ends it
// still holds; it never signals or waits, so a caller that wants the child gone says so with
// kill() and wait().
class Child {
  public:
    Child(pid_t pid, UniqueFd out, UniqueFd err);
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // -1 once moved from.
    pid_t pid() const { return pid_; }
    bool has_stdout() const { return static_cast<bool>(out_); }
    bool has_stderr() const { return static_cast<bool>(err_); }
    UniqueFd take_stdout() { return std::move(out_); }
    UniqueFd take_stderr() { return std::move(err_); }

    // Whether the child still runs or has ended (it is then reaped, and the status kept), or
    // that it could not be asked (moved from, or no longer this process's child).
    Poll try_wait();
    // Blocks until the child ends (retrying on EINTR), reaps it and returns its raw wait
    // status.
    expected<int, OsError> wait();
    // Sends `sig` to the child's whole process group; SIGKILL ends its whole tree
    // (kill_child_tree). Does nothing once the child has been reaped, so a recycled pid is
    // never hit.
    void kill(int sig = SIGKILL);
    bool reaped() const { return status_.has_value(); }

  private:
    pid_t pid_ = -1;
    UniqueFd out_, err_;
    std::optional<int> status_;
};

// Starts a child. The start itself happens on one thread that lives as long as the process,
// whatever thread calls: the death signal that ties a child to the launcher follows the
// thread that started it.
expected<Child, OsError> spawn(const SpawnOptions& options);

// Kills every process under `pid`, a child started here and not yet reaped, whatever group or
// session it made for itself, and the groups they lead; does nothing for any other pid. The
// child itself then waits to be collected by its owner.
void kill_child_tree(pid_t pid);

// Kills the process group of every child that has been started and not yet reaped, and what
// else each child's tree still holds, and collects them all; their owners' waits then answer
// with the status collected here. For the end of the application: whatever is still running
// then (a download, an unpack, a search) must not outlive it, and no group is left for the
// guardian whose id could be handed out again once its leader is collected by someone else.
void end_all_children();

// How much of one output stream run_captured keeps: the first `head` bytes and the last
// `tail` bytes. What lies between is read (so the child never blocks on a full pipe) and
// left out, and counted.
struct Keep {
    std::size_t head = 0;
    std::size_t tail = 0;
};

// What run_captured kept of one stream.
struct KeptOutput {
    std::string head, tail;
    std::size_t left_out = 0;  // bytes read between head and tail and not kept
    // head and tail, with one line "[N bytes left out]" between them when anything was.
    std::string text() const;
};

struct CaptureOptions {
    Keep out{1 << 20, 0};
    Keep err{16 << 10, 16 << 10};
    // Past it the child's whole process group is killed and `timed_out` is set.
    std::optional<std::chrono::milliseconds> deadline;
    // When set, standard output is handed over piece by piece instead of being kept; the
    // sink answers true once it has what it needs, and the child's group is then killed and
    // `stopped` is set.
    std::function<bool(std::string_view piece)> out_sink;
};

struct Captured {
    int status = 0;  // raw wait status
    KeptOutput out, err;
    bool timed_out = false;
    bool stopped = false;
};

// Runs the child to its end, reading stdout and stderr together so that neither can fill
// up and block it. Whatever the child's group still holds when the child ends is killed.
expected<Captured, OsError> run_captured(SpawnOptions options, CaptureOptions capture = {});
// The same with the default bounds and a deadline.
inline expected<Captured, OsError> run_captured(SpawnOptions options,
                                                std::chrono::milliseconds deadline) {
    CaptureOptions capture;
    capture.deadline = deadline;
    return run_captured(std::move(options), std::move(capture));
}

// True when the wait status says the child exited normally with `code`.
bool exited_with(int status, int code);

// Takes the environment every child gets from now on, PATH included, once: later changes to
// the process environment reach no child. For the start of a program, before any thread:
// setenv while another thread reads the environment is undefined. Until it is taken, each
// start reads the environment as it is then.
void snapshot_child_environment();

// The launcher's environment (as children get it) with NAME set to `value`, replacing any
// inherited NAME.
std::vector<std::string> environment_with(std::string_view name, std::string_view value);

// One read(2) of at most `count` bytes, repeated while a signal interrupts it: the bytes
// read (0 at end of stream), or -1 on error.
ssize_t read_retrying(int fd, char* buffer, std::size_t count);

}  // namespace rovu
