#include "base/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "base/above_standard_streams.hpp"
#include "base/bounded_tail.hpp"
#include "base/child_cgroup.hpp"
#include "base/close_from.hpp"
#include "base/descriptor_limit.hpp"
#include "base/lifeline.hpp"
#include "base/proc_stat.hpp"
#include "base/process_end.hpp"
#include "base/trace.hpp"

extern char** environ;

namespace rovu {
namespace {

// ---- Children that have been started and not yet handed back ---------------------------

// Reaping and killing both happen under this lock, so a kill never reaches a pid that has
// been reaped (and may already belong to someone else).
struct LiveChildren {
    std::mutex mutex;
    // Each child until its owner has its status; the status once end_all_children collected
    // it on the owner's behalf.
    std::map<pid_t, std::optional<int>> children;
    // For each live child, the groups found under it that its descendants made for
    // themselves: they end with it.
    std::map<pid_t, std::set<pid_t>> escapes;
};

LiveChildren& live_children() {
    static LiveChildren* live = new LiveChildren();  // never destroyed: used until _Exit
    return *live;
}

// Under the lock: the status end_all_children collected for `pid`, handed over once.
std::optional<int> take_collected(LiveChildren& live, pid_t pid) {
    const auto found = live.children.find(pid);
    if (found == live.children.end() || !found->second) return std::nullopt;
    const int status = *found->second;
    live.children.erase(found);
    return status;
}

int wait_retrying(pid_t pid, int& status) {
    pid_t reaped;
    do {
        reaped = ::waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    return reaped;
}

Poll ended_with(int status) {
    return Poll{Poll::Is::ended, status, {}};
}

// Reaps `pid` once it has ended, ending whatever its process group still holds first. Running
// while it runs (with `block`, waits for its end), unknown when it cannot be asked.
Poll reap_if_ended(pid_t pid, bool block) {
    LiveChildren& live = live_children();
    {
        std::lock_guard lock(live.mutex);
        if (auto collected = take_collected(live, pid)) return ended_with(*collected);
    }
    auto ended = ended_unreaped(pid, block);
    if (!ended) {
        std::lock_guard lock(live.mutex);
        if (auto collected = take_collected(live, pid)) return ended_with(*collected);
        return Poll{Poll::Is::unknown, 0, ended.error()};
    }
    if (!*ended) return Poll{};
    trace("child ended", {}, pid);
    std::set<pid_t> escapes;
    {
        std::lock_guard lock(live.mutex);
        if (auto collected = take_collected(live, pid)) return ended_with(*collected);
        // The leader is a zombie now, so its group id cannot have been reused yet.
        ::kill(-pid, SIGKILL);
        escapes = std::move(live.escapes[pid]);
        live.escapes.erase(pid);
    }
    // Its whole tree ends with it: what left its group too, as far as it was seen.
    for (const pid_t group : escapes) end_escaped_group(group);
    // Before the reap, which frees the group's id; outside the lock, which a start needs.
    unwatch_group(pid);
    std::lock_guard lock(live.mutex);
    if (auto collected = take_collected(live, pid)) return ended_with(*collected);
    int status = 0;
    const pid_t reaped = wait_retrying(pid, status);
    live.children.erase(pid);
    if (reaped != pid) return Poll{Poll::Is::unknown, 0, OsError{ECHILD}};
    return ended_with(status);
}

// ---- Descendants that left their group -----------------------------------------------------
// Each child is the reaper of its own tree (child_main), so while it lives every process it
// started, whatever group or session it made for itself, is found under it; nothing anyone
// else starts ever is. Only such trees are looked through, and only they are ever killed.

// Under the lock: gives the guardian every group that the descendants of the live child `pid`
// made for themselves, and notes them as that child's.
void watch_escapes_under(LiveChildren& live, pid_t pid, pid_t own_group) {
    for (const pid_t member : tree_of(pid)) {
        ProcStat stat;
        // An ended leader is being collected by its owner, who has let its group go.
        if (!read_proc_stat(member, stat) || stat.state == 'Z') continue;
        // The launcher's own group is never a child's to end, whoever joined it.
        if (stat.group == pid || stat.group == own_group || is_watched(stat.group)) continue;
        watch_escaped_group(stat.group);
        live.escapes[pid].insert(stat.group);
    }
}

// Gives the guardian every group a child's descendants made for themselves; from the
// lifeline's thread, about once a second.
void look_for_escapes() {
    forget_ended_escapes();
    LiveChildren& live = live_children();
    const pid_t own_group = ::getpgrp();
    std::lock_guard lock(live.mutex);
    for (const auto& [pid, collected] : live.children)
        if (!collected) watch_escapes_under(live, pid, own_group);
}

// Under the lock, while `root` is a live child: kills its whole tree. Every process in it is
// stopped first, until a look finds none running, so that nothing can start another meanwhile
// or leave the tree as its parent dies; a stopped tree cannot collect its own, so no pid in it
// is handed out again before the kill.
void end_tree(pid_t root) {
    constexpr int MOST_ROUNDS = 16;
    std::set<pid_t> stopped;
    for (int round = 0; round < MOST_ROUNDS; ++round) {
        bool more = false;
        for (const pid_t pid : tree_of(root)) {
            if (!stopped.insert(pid).second) continue;
            ::kill(pid, SIGSTOP);
            more = true;
        }
        if (!more) break;
    }
    for (const pid_t pid : stopped) {
        ProcStat stat;
        // Only groups the tree leads: a member may have joined a group that is not ours.
        if (read_proc_stat(pid, stat) && stopped.contains(stat.group)) ::kill(-stat.group, SIGKILL);
        ::kill(pid, SIGKILL);
    }
}

// ---- The spawner thread ----------------------------------------------------------------------

// Starts run on this one thread, which is never joined and never ends before the process.
class Spawner {
  public:
    template <class F>
    auto run(F job) -> decltype(job()) {
        if (std::this_thread::get_id() == thread_id_) return job();
        std::packaged_task<decltype(job())()> task(std::move(job));
        auto result = task.get_future();
        {
            std::lock_guard lock(mutex_);
            queue_.emplace_back([&task] { task(); });
        }
        ready_.notify_one();
        return result.get();
    }

  private:
    Spawner() {
        on_lifeline_tick(look_for_escapes);
        std::thread thread([this] { loop(); });
        thread_id_ = thread.get_id();
        thread.detach();
    }

  public:
    // The one spawner, or the system's error when its thread cannot be started (a process
    // limit): then no child can be started, which each start says plainly. Tried again on
    // the next start.
    static expected<Spawner*, OsError> made() {
        static std::mutex making;
        static Spawner* spawner = nullptr;
        std::lock_guard lock(making);
        if (spawner) return spawner;
        try {
            spawner = new Spawner();  // never destroyed: the thread outlives main
        } catch (const std::system_error& error) {
            return unexpected(OsError{error.code().value()});
        }
        return spawner;
    }

  private:
    void loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty(); });
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::thread::id thread_id_;
};

// ---- What children get of the launcher's environment ----------------------------------------

// Made once before any thread starts and never changed: a start reads it, never `environ`,
// which another thread's setenv may be rewriting.
std::atomic<const std::vector<std::string>*> environment_snapshot{nullptr};

std::vector<std::string> environment_now() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
    return entries;
}

std::vector<std::string> launcher_environment() {
    if (const auto* snapshot = environment_snapshot.load()) return *snapshot;
    return environment_now();
}

// NAME's value in `env`; nothing when it is not there.
std::optional<std::string_view> value_in(const std::vector<std::string>& env,
                                         std::string_view name) {
    for (const std::string& entry : env)
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
            return std::string_view(entry).substr(name.size() + 1);
    return std::nullopt;
}

// ---- Preparing a start (ordinary code, in the launcher) -------------------------------------

struct Pipe {
    UniqueFd read_end, write_end;
};

// Keeps a new descriptor clear of 0-2, where the child's dup2 onto the standard streams would
// go wrong.
expected<UniqueFd, OsError> clear_of_standard_streams(int fd) {
    const int moved = above_standard_streams(fd);
    if (moved < 0) return unexpected(last_os_error());
    return UniqueFd(moved);
}

expected<Pipe, OsError> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return unexpected(last_os_error());
    auto read_end = clear_of_standard_streams(fds[0]);
    auto write_end = clear_of_standard_streams(fds[1]);
    if (!read_end) return unexpected(read_end.error());
    if (!write_end) return unexpected(write_end.error());
    return Pipe{std::move(*read_end), std::move(*write_end)};
}

expected<UniqueFd, OsError> open_null(int flags) {
    const int fd = ::open("/dev/null", flags | O_CLOEXEC);
    if (fd < 0) return unexpected(last_os_error());
    return clear_of_standard_streams(fd);
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Where a bare program name may be, in PATH order, as execvp would look (an empty entry is
// the working directory); worked out before the start because the child may not allocate.
std::vector<std::string> program_candidates(const std::string& program) {
    if (program.find('/') != std::string::npos) return {program};
    const std::vector<std::string> env = launcher_environment();
    std::string_view rest = value_in(env, "PATH").value_or("/bin:/usr/bin");
    std::vector<std::string> candidates;
    for (;;) {
        const std::size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        candidates.push_back(dir.empty() ? program : dir + "/" + program);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return candidates;
}

// Everything the child needs, made before it exists. The child reads it and writes only
// `error`.
struct StartPlan {
    std::vector<std::string> argv_storage, env_storage, program_storage;
    std::vector<char*> argv, env, programs;
    char** envp = nullptr;
    int stdin_fd = -1, stdout_fd = -1, stderr_fd = -1;  // -1: inherit
    bool new_session = false;
    Lifeline lifeline;
    int cgroup_procs = -1;  // the children's cgroup, where there is one (base/child_cgroup.hpp)
    int error = 0;
};

// ---- The child, between clone and exec ----------------------------------------------------
// It shares the launcher's memory until it runs its program (CLONE_VM | CLONE_VFORK, as
// posix_spawn does): only async-signal-safe calls, no allocation, nothing written but
// `plan->error`.

[[noreturn]] void child_fails(StartPlan* plan, int error) {
    plan->error = error;
    ::_exit(127);
}

int child_main(void* arg) {
    auto* plan = static_cast<StartPlan*>(arg);
    // Handlers of the launcher's threads mean nothing here; default dispositions for all.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &default_action, nullptr);

    if (plan->new_session ? ::setsid() < 0 : ::setpgid(0, 0) != 0) child_fails(plan, errno);
    if (!arm_lifeline_in_child(plan->lifeline)) child_fails(plan, ECANCELED);
    enter_child_cgroup(plan->cgroup_procs);
    // The reaper of its own tree (kept across exec): what it starts stays under it while it
    // lives, however it detaches, so the launcher finds it there and ends it with the child.
    // The launcher itself reaps no one's orphans. Where the system refuses (qemu-user), the
    // child cgroup and the groups seen while their parents lived still end them.
    (void)::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);

    restore_descriptor_limit_in_child();

    const int wanted[3] = {plan->stdin_fd, plan->stdout_fd, plan->stderr_fd};
    for (int target = 0; target < 3; ++target) {
        if (wanted[target] >= 0 && ::dup2(wanted[target], target) < 0) child_fails(plan, errno);
    }
    close_descriptors_from(STDERR_FILENO + 1);

    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // As execvp: a permission problem on one candidate is remembered, but a later candidate
    // may still run; "not there" is what is left when nothing else went wrong.
    int error = ENOENT;
    for (char* const* program = plan->programs.data(); *program; ++program) {
        ::execve(*program, plan->argv.data(), plan->envp);
        if (errno == EACCES) {
            error = EACCES;
        } else if (errno != ENOENT && errno != ENOTDIR) {
            error = errno;
            break;
        } else if (plan->programs.size() == 2) {
            error = errno;  // a single, named program reports its own failure exactly
        }
    }
    child_fails(plan, error);
}

// ---- Starting, on the spawner thread -------------------------------------------------------

expected<pid_t, OsError> start_child(StartPlan& plan) {
    // Only this thread starts children, one at a time, so one stack serves them all.
    alignas(64) static char stack[64 * 1024];
    sigset_t all, before;
    sigfillset(&all);
    // No signal handler of ours may run in the child while it shares our memory.
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    plan.lifeline = prepare_lifeline();
    plan.cgroup_procs = child_cgroup_procs();
    plan.error = 0;
    pid_t pid;
    int clone_error;
    {
        // The look for orphans goes through this process's children under the same lock: a
        // child between its start and its entry here is never taken for one.
        std::lock_guard lock(live_children().mutex);
        pid = ::clone(child_main, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
        clone_error = errno;
        if (pid > 0 && plan.error == 0) live_children().children.emplace(pid, std::nullopt);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    release_lifeline(plan.lifeline);
    if (pid < 0) return unexpected(OsError{clone_error});
    if (plan.error != 0) {
        unwatch_group(pid);
        int status;
        (void)wait_retrying(pid, status);
        return unexpected(OsError{plan.error});
    }
    watch_started(plan.lifeline, pid);
    trace("child started", plan.argv_storage[0], pid, &plan.argv_storage);
    return pid;
}

}  // namespace

// ---- Child ---------------------------------------------------------------------------------

Child::Child(pid_t pid, UniqueFd out, UniqueFd err)
    : pid_(pid), out_(std::move(out)), err_(std::move(err)) {}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      status_(std::exchange(other.status_, std::nullopt)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        pid_ = std::exchange(other.pid_, -1);
        out_ = std::move(other.out_);
        err_ = std::move(other.err_);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

Poll Child::try_wait() {
    if (status_) return ended_with(*status_);
    if (pid_ <= 0) return Poll{Poll::Is::unknown, 0, OsError{ECHILD}};
    const Poll polled = reap_if_ended(pid_, false);
    if (polled.ended()) status_ = polled.status;
    return polled;
}

expected<int, OsError> Child::wait() {
    if (status_) return *status_;
    if (pid_ <= 0) return unexpected(OsError{ECHILD});
    const Poll polled = reap_if_ended(pid_, true);
    if (polled.is == Poll::Is::unknown) return unexpected(polled.error);
    if (!polled.ended()) return unexpected(OsError{ECHILD});
    status_ = polled.status;
    return *status_;
}

void Child::kill(int sig) {
    if (status_ || pid_ <= 0) return;
    if (sig == SIGKILL) return kill_child_tree(pid_);
    LiveChildren& live = live_children();
    std::lock_guard lock(live.mutex);
    const auto found = live.children.find(pid_);
    if (found != live.children.end() && !found->second) ::kill(-pid_, sig);
}

void kill_child_tree(pid_t pid) {
    LiveChildren& live = live_children();
    std::lock_guard lock(live.mutex);
    const auto found = live.children.find(pid);
    if (found == live.children.end() || found->second) return;
    end_tree(pid);
}

// ---- Starting ------------------------------------------------------------------------------

expected<Child, OsError> spawn(const SpawnOptions& options) {
    if (options.argv.empty()) return unexpected(OsError{EINVAL});
    StartPlan plan;
    plan.argv_storage = options.argv;
    plan.argv = c_strings(plan.argv_storage);
    plan.env_storage = options.env ? *options.env : launcher_environment();
    plan.env = c_strings(plan.env_storage);
    plan.envp = plan.env.data();
    plan.program_storage = program_candidates(options.argv[0]);
    plan.programs = c_strings(plan.program_storage);
    plan.new_session = options.new_session;

    UniqueFd null_in, null_out;
    if (options.stdin_mode == StdinMode::null) {
        auto opened = open_null(O_RDONLY);
        if (!opened) return unexpected(opened.error());
        null_in = std::move(*opened);
        plan.stdin_fd = null_in.get();
    }
    if (options.stdout_mode == OutputMode::discard || options.stderr_mode == OutputMode::discard) {
        auto opened = open_null(O_WRONLY);
        if (!opened) return unexpected(opened.error());
        null_out = std::move(*opened);
    }
    std::optional<Pipe> out_pipe, err_pipe;
    const auto wire = [&](OutputMode mode, int& target,
                          std::optional<Pipe>& pipe) -> expected<void, OsError> {
        if (mode == OutputMode::discard) target = null_out.get();
        if (mode != OutputMode::pipe) return {};
        auto made = make_pipe();
        if (!made) return unexpected(made.error());
        pipe = std::move(*made);
        target = pipe->write_end.get();
        return {};
    };
    if (auto wired = wire(options.stdout_mode, plan.stdout_fd, out_pipe); !wired)
        return unexpected(wired.error());
    if (auto wired = wire(options.stderr_mode, plan.stderr_fd, err_pipe); !wired)
        return unexpected(wired.error());

    auto spawner = Spawner::made();
    if (!spawner) return unexpected(spawner.error());
    auto pid = (*spawner)->run([&plan] { return start_child(plan); });
    if (!pid) return unexpected(pid.error());
    UniqueFd out = out_pipe ? std::move(out_pipe->read_end) : UniqueFd();
    UniqueFd err = err_pipe ? std::move(err_pipe->read_end) : UniqueFd();
    return Child(*pid, std::move(out), std::move(err));
}

void end_all_children() {
    LiveChildren& live = live_children();
    std::vector<pid_t> running;
    std::set<pid_t> escapes;
    {
        std::lock_guard lock(live.mutex);
        for (const auto& [pid, collected] : live.children) {
            if (collected) continue;
            end_tree(pid);
            running.push_back(pid);
        }
        for (auto& [pid, groups] : live.escapes) escapes.merge(groups);
        live.escapes.clear();
    }
    // What left its group is still in the children's cgroup, where there is one.
    kill_child_cgroup();
    for (const pid_t group : escapes) end_escaped_group(group);
    for (const pid_t pid : running) {
        unwatch_group(pid);
    }
    {
        std::lock_guard lock(live.mutex);
        for (const pid_t pid : running) {
            const auto found = live.children.find(pid);
            if (found == live.children.end() || found->second) continue;
            int status = 0;
            if (wait_retrying(pid, status) == pid) found->second = status;
        }
    }
    remove_child_cgroup();
    // A guardian that was stopped sees the launcher end once it runs again.
    resume_guardian();
}

ssize_t read_retrying(int fd, char* buffer, std::size_t count) {
    ssize_t n;
    do {
        n = ::read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

// ---- Capturing -----------------------------------------------------------------------------

namespace {

// One output stream as run_captured keeps it.
class KeptText {
  public:
    explicit KeptText(Keep keep) : keep_(keep), tail_(keep.tail) {}

    void add(std::string_view piece) {
        const std::size_t to_head = std::min(piece.size(), keep_.head - head_.size());
        head_.append(piece.substr(0, to_head));
        piece.remove_prefix(to_head);
        if (!piece.empty()) tail_.add(piece);
    }

    KeptOutput kept() && { return KeptOutput{std::move(head_), tail_.text(), tail_.dropped()}; }

  private:
    Keep keep_;
    std::string head_;
    BoundedTail tail_;
};

enum class Drained { ended, timed_out, stopped };

// Reads both pipes until they close, the deadline passes or the sink has enough. With a
// deadline, `process` (the child's pidfd) is waited on in the same poll until the child ends:
// a child may close its output and run on, and the deadline holds for its end too.
expected<Drained, OsError> drain_both(UniqueFd& out, UniqueFd& err, UniqueFd& process,
                                      KeptText& out_text, KeptText& err_text,
                                      const CaptureOptions& capture,
                                      std::optional<std::chrono::steady_clock::time_point> end) {
    char buffer[65536];
    if (!end) process.reset();
    while (out || err || process) {
        pollfd fds[3];
        nfds_t count = 0;
        UniqueFd* owners[3];
        if (out) fds[count] = {out.get(), POLLIN, 0}, owners[count++] = &out;
        if (err) fds[count] = {err.get(), POLLIN, 0}, owners[count++] = &err;
        if (process) fds[count] = {process.get(), POLLIN, 0}, owners[count++] = &process;
        int timeout_ms = -1;
        if (end) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return Drained::timed_out;
            timeout_ms = static_cast<int>(left.count()) + 1;
        }
        const int ready = ::poll(fds, count, timeout_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return unexpected(last_os_error());
        }
        for (nfds_t i = 0; i < count && ready > 0; ++i) {
            if (fds[i].revents == 0) continue;
            if (owners[i] == &process) {  // the child has ended
                process.reset();
                continue;
            }
            const ssize_t n = read_retrying(fds[i].fd, buffer, sizeof buffer);
            if (n < 0) return unexpected(last_os_error());
            if (n == 0) {
                owners[i]->reset();
                continue;
            }
            const std::string_view piece(buffer, static_cast<std::size_t>(n));
            if (owners[i] == &err) {
                err_text.add(piece);
            } else if (!capture.out_sink) {
                out_text.add(piece);
            } else if (capture.out_sink(piece)) {
                return Drained::stopped;
            }
        }
    }
    return Drained::ended;
}

}  // namespace

expected<Captured, OsError> run_captured(SpawnOptions options, CaptureOptions capture) {
    options.stdout_mode = OutputMode::pipe;
    options.stderr_mode = OutputMode::pipe;
    std::optional<std::chrono::steady_clock::time_point> end;
    if (capture.deadline) end = std::chrono::steady_clock::now() + *capture.deadline;

    auto child = spawn(options);
    if (!child) return unexpected(child.error());
    UniqueFd out = child->take_stdout(), err = child->take_stderr();
    // Made while the child cannot have been reaped, so that it names this child.
    UniqueFd process = open_pidfd(child->pid());
    const bool watched = static_cast<bool>(process);
    KeptText out_text(capture.out), err_text(capture.err);
    auto drained = drain_both(out, err, process, out_text, err_text, capture, end);
    // Where the system offers no pidfd, the deadline for the child's end is kept by looking.
    while (!watched && drained && *drained == Drained::ended && end &&
           child->try_wait().running()) {
        if (std::chrono::steady_clock::now() >= *end) {
            drained = Drained::timed_out;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!drained || *drained != Drained::ended) {
        // Timed out, had enough or could not read: nothing good comes of letting it run on.
        child->kill(SIGKILL);
        out.reset();
        err.reset();
    }
    auto status = child->wait();
    if (!drained) return unexpected(drained.error());
    if (!status) return unexpected(status.error());
    Captured result;
    result.status = *status;
    result.out = std::move(out_text).kept();
    result.err = std::move(err_text).kept();
    result.timed_out = *drained == Drained::timed_out;
    result.stopped = *drained == Drained::stopped;
    return result;
}

std::string KeptOutput::text() const {
    if (left_out == 0) return head + tail;
    return head + "\n[" + std::to_string(left_out) + " bytes left out]\n" + tail;
}

bool exited_with(int status, int code) {
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

void snapshot_child_environment() {
    static std::once_flag taken;
    std::call_once(taken, [] {
        environment_snapshot.store(new std::vector<std::string>(environment_now()));  // kept
    });
}

std::vector<std::string> environment_with(std::string_view name, std::string_view value) {
    std::vector<std::string> env;
    for (std::string& entry : launcher_environment()) {
        std::string_view e(entry);
        if (e.size() > name.size() && e.substr(0, name.size()) == name && e[name.size()] == '=')
            continue;
        env.push_back(std::move(entry));
    }
    env.push_back(std::string(name) + "=" + std::string(value));
    return env;
}

}  // namespace rovu
