#include "base/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace rovu {
namespace {

struct Pipe {
    UniqueFd read_end, write_end;
};

expected<Pipe, OsError> make_pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return unexpected(last_os_error());
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Wires one of the child's output streams according to its mode.
expected<void, OsError> wire_output(posix_spawn_file_actions_t& actions, OutputMode mode,
                                    int target, std::optional<Pipe>& pipe) {
    if (mode == OutputMode::inherit) return {};
    if (mode == OutputMode::discard) {
        const int rc = posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
        if (rc != 0) return unexpected(OsError{rc});
        return {};
    }
    auto made = make_pipe();
    if (!made) return unexpected(made.error());
    pipe = std::move(*made);
    // dup2 clears close-on-exec on the child's copy only.
    const int rc = posix_spawn_file_actions_adddup2(&actions, pipe->write_end.get(), target);
    if (rc != 0) return unexpected(OsError{rc});
    return {};
}

class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

// Children start with default signal handling and nothing blocked, whatever the launcher's
// threads have set up for themselves (an ignored SIGPIPE would survive exec otherwise).
void reset_signals(posix_spawnattr_t& attr, short& flags) {
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    flags |= POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
}

}  // namespace

Child::Child(pid_t pid, UniqueFd out, UniqueFd err, bool own_group)
    : pid_(pid), out_(std::move(out)), err_(std::move(err)), own_group_(own_group) {}

// The process goes with the move: a moved-from Child that kept the pid could still signal or
// reap the child its new owner holds.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      own_group_(std::exchange(other.own_group_, false)),
      status_(std::exchange(other.status_, std::nullopt)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        pid_ = std::exchange(other.pid_, -1);
        out_ = std::move(other.out_);
        err_ = std::move(other.err_);
        own_group_ = std::exchange(other.own_group_, false);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

std::optional<int> Child::try_wait() {
    if (status_) return status_;
    // waitpid(-1) would reap whichever child ended first.
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    pid_t rc;
    do {
        rc = waitpid(pid_, &status, WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc == pid_) status_ = status;
    return status_;
}

expected<int, OsError> Child::wait() {
    if (status_) return *status_;
    if (pid_ <= 0) return unexpected(OsError{ECHILD});
    int status = 0;
    pid_t rc;
    do {
        rc = waitpid(pid_, &status, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return unexpected(last_os_error());
    status_ = status;
    return status;
}

void Child::kill(int sig) {
    if (status_ || pid_ <= 0) return;
    if (own_group_ && ::kill(-pid_, sig) == 0) return;
    ::kill(pid_, sig);
}

expected<Child, OsError> spawn(const SpawnOptions& options) {
    if (options.argv.empty()) return unexpected(OsError{EINVAL});
    SpawnSetup setup;
    short flags = 0;
    reset_signals(setup.attr, flags);
    if (options.new_session) {
        flags |= POSIX_SPAWN_SETSID;
    } else if (options.new_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&setup.attr, 0);
    }
    posix_spawnattr_setflags(&setup.attr, flags);

    if (options.stdin_mode == StdinMode::null) {
        const int rc = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null",
                                                        O_RDONLY, 0);
        if (rc != 0) return unexpected(OsError{rc});
    }
    std::optional<Pipe> out_pipe, err_pipe;
    if (auto wired = wire_output(setup.actions, options.stdout_mode, STDOUT_FILENO, out_pipe);
        !wired)
        return unexpected(wired.error());
    if (auto wired = wire_output(setup.actions, options.stderr_mode, STDERR_FILENO, err_pipe);
        !wired)
        return unexpected(wired.error());

    std::vector<std::string> argv = options.argv;
    std::vector<std::string> env_copy = options.env.value_or(std::vector<std::string>{});
    auto argv_c = c_strings(argv);
    auto env_c = c_strings(env_copy);
    char** envp = options.env ? env_c.data() : environ;

    pid_t pid = -1;
    const bool search = argv[0].find('/') == std::string::npos;
    const int rc =
        search ? posix_spawnp(&pid, argv_c[0], &setup.actions, &setup.attr, argv_c.data(), envp)
               : posix_spawn(&pid, argv_c[0], &setup.actions, &setup.attr, argv_c.data(), envp);
    if (rc != 0) return unexpected(OsError{rc});

    UniqueFd out = out_pipe ? std::move(out_pipe->read_end) : UniqueFd();
    UniqueFd err = err_pipe ? std::move(err_pipe->read_end) : UniqueFd();
    const bool own_group = options.new_session || options.new_process_group;
    return Child(pid, std::move(out), std::move(err), own_group);
}

ssize_t read_retrying(int fd, char* buffer, std::size_t count) {
    ssize_t n;
    do {
        n = ::read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

namespace {

// Drains both pipes until they close or the deadline passes. Returns false on timeout.
expected<bool, OsError> drain_both(UniqueFd& out, UniqueFd& err, std::string& out_text,
                                   std::string& err_text,
                                   std::optional<std::chrono::steady_clock::time_point> end) {
    char buffer[65536];
    while (out || err) {
        pollfd fds[2];
        nfds_t count = 0;
        UniqueFd* owners[2];
        std::string* sinks[2];
        if (out)
            fds[count] = {out.get(), POLLIN, 0}, owners[count] = &out, sinks[count++] = &out_text;
        if (err)
            fds[count] = {err.get(), POLLIN, 0}, owners[count] = &err, sinks[count++] = &err_text;
        int timeout_ms = -1;
        if (end) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            timeout_ms = static_cast<int>(left.count()) + 1;
        }
        const int ready = poll(fds, count, timeout_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return unexpected(last_os_error());
        }
        if (ready == 0) continue;  // the deadline check above decides
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            const ssize_t n = read_retrying(fds[i].fd, buffer, sizeof buffer);
            if (n < 0) return unexpected(last_os_error());
            if (n == 0) {
                owners[i]->reset();
            } else {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    return true;
}

}  // namespace

expected<Captured, OsError> run_captured(SpawnOptions options,
                                         std::optional<std::chrono::milliseconds> deadline) {
    options.stdout_mode = OutputMode::pipe;
    options.stderr_mode = OutputMode::pipe;
    if (deadline && !options.new_session) options.new_process_group = true;
    std::optional<std::chrono::steady_clock::time_point> end;
    if (deadline) end = std::chrono::steady_clock::now() + *deadline;

    auto child = spawn(options);
    if (!child) return unexpected(child.error());
    UniqueFd out = child->take_stdout(), err = child->take_stderr();
    Captured result;
    auto drained = drain_both(out, err, result.out, result.err, end);
    if (!drained || !*drained) {
        // Timed out or could not read: nothing good can come of letting it run on.
        child->kill(SIGKILL);
        out.reset();
        err.reset();
        (void)child->wait();
        if (!drained) return unexpected(drained.error());
        result.timed_out = true;
        return result;
    }
    auto status = child->wait();
    if (!status) return unexpected(status.error());
    result.status = *status;
    return result;
}

bool exited_with(int status, int code) {
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

std::vector<std::string> environment_with(std::string_view name, std::string_view value) {
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view e(*entry);
        if (e.size() > name.size() && e.substr(0, name.size()) == name && e[name.size()] == '=')
            continue;
        env.emplace_back(e);
    }
    env.push_back(std::string(name) + "=" + std::string(value));
    return env;
}

}  // namespace rovu
