#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "base/byte_path.hpp"
#include "base/child_process.hpp"
#include "base/json.hpp"
#include "base/lifeline.hpp"
#include "base/os_error.hpp"
#include "base/proc_stat.hpp"
#include "base/trace.hpp"
#include "base/utf8.hpp"
#include "tests/unit/process_support.hpp"
#include "tests/unit/wait_support.hpp"

namespace rovu {
namespace {

TEST(FailureClass, MapsTheErrorsSearchReportsNameDirectly) {
    struct Case {
        int code;
        std::string_view expected;
    };
    const Case cases[] = {
        {ENOENT, "entity not found"},
        {EACCES, "permission denied"},
        {EPERM, "permission denied"},
        {ENOTDIR, "not a directory"},
        {ELOOP, "filesystem loop or indirection limit (e.g. symlink loop)"},
        {ETXTBSY, "executable file busy"},
        {ETIMEDOUT, "timed out"},
        {EPROTO, "uncategorized error"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_class(c.code), c.expected) << c.code;
}

TEST(OsError, IsTheSystemTextWithTheNumber) {
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
}

TEST(Utf8, LossyDecodingReplacesEachBadSequence) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        // A truncated three-byte sequence is one replacement, not two.
        {"x\xE2\x82", "x\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate halves
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lossy_utf8(c.in), c.out);
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
    }
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_unicode(" \t v22.1.0\r\n"), "v22.1.0");
    EXPECT_EQ(trim_unicode("\xC2\xA0x\xE2\x80\xA8"), "x");      // NBSP and LINE SEPARATOR
    EXPECT_EQ(trim_unicode("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space is not
    EXPECT_EQ(trim_unicode("   "), "");
}

TEST(BytePath, SameComponentsMeanTheSamePath) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"/usr/local/bin/node", "/usr/local/bin//node", true},
        {"/usr/local/bin/", "/usr/local/bin", true},
        {"/usr/./local/bin", "/usr/local/bin", true},
        {"/usr/local/bin", "/usr/local", false},
        {"node", "./node", false},
        {"/a/../b", "/b", false},  // no resolution: that would need the disk
    };
    for (const auto& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(display_path(fs::path("/tmp/bad\xFFname")), "/tmp/bad\xEF\xBF\xBDname");
}

TEST(Json, CompactWithMembersInByteOrder) {
    const Json value = {{"total", 3}, {"done", 1}, {"note", "é"}, {"stage", "x"}};
    EXPECT_EQ(to_compact_json(value), R"({"done":1,"note":"é","stage":"x","total":3})");
}

SpawnOptions shell(const std::string& script) {
    SpawnOptions options;
    options.argv = {"/bin/sh", "-c", script};
    return options;
}

TEST(ChildProcess, CapturesSeveralMebibytesOnBothStreamsWithoutDeadlock) {
    // Each stream far exceeds a pipe's buffer: reading one to its end first would hang.
    CaptureOptions everything;
    everything.out = everything.err = Keep{8 << 20, 0};
    auto captured = run_captured(
        shell("head -c 4194304 /dev/zero | tr '\\0' o; head -c 3145728 /dev/zero | tr '\\0' e "
              ">&2; exit 3"),
        everything);
    ASSERT_TRUE(captured.has_value()) << captured.error().text();
    EXPECT_EQ(captured->out.text().size(), 4194304u);
    EXPECT_EQ(captured->err.text().size(), 3145728u);
    EXPECT_TRUE(exited_with(captured->status, 3));
    EXPECT_FALSE(captured->timed_out);
}

TEST(ChildProcess, DeadlineKillsAChildThatIgnoresTerm) {
    // The grandchild sleeps in the same group and keeps the pipe open; both must go.
    auto captured = run_captured(shell("trap '' TERM; echo started; sleep 30 & wait"),
                                 std::chrono::milliseconds(300));
    ASSERT_TRUE(captured.has_value()) << captured.error().text();
    EXPECT_TRUE(captured->timed_out);
    EXPECT_EQ(captured->out.text(), "started\n");
}

TEST(ChildProcess, TheDeadlineHoldsForAChildThatClosedItsOutputAndRunsOn) {
    const auto started = std::chrono::steady_clock::now();
    auto captured = run_captured(shell("echo bye; exec >&- 2>&-; exec sleep 30"),
                                 std::chrono::milliseconds(300));
    ASSERT_TRUE(captured.has_value()) << captured.error().text();
    EXPECT_TRUE(captured->timed_out);
    EXPECT_EQ(captured->out.text(), "bye\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // And one that ends by itself after closing its output is not taken for a late one.
    auto ended = run_captured(shell("exec >&- 2>&-; sleep 0.2; exit 4"), std::chrono::seconds(20));
    ASSERT_TRUE(ended.has_value());
    EXPECT_FALSE(ended->timed_out);
    EXPECT_TRUE(exited_with(ended->status, 4));
}

TEST(ChildProcess, StartFailuresCarryTheirErrno) {
    struct Case {
        std::string program;
        int code;
    };
    const Case cases[] = {
        {"/nonexistent/node", ENOENT},
        {"no-such-program-anywhere", ENOENT},
        {"/etc", EACCES},
        {"/etc/passwd/node", ENOTDIR},
    };
    for (const auto& c : cases) {
        SpawnOptions options;
        options.argv = {c.program, "-v"};
        auto child = spawn(options);
        ASSERT_FALSE(child.has_value()) << c.program;
        EXPECT_EQ(child.error().code, c.code) << c.program;
    }
}

TEST(ChildProcess, EnvironmentReplacesAnInheritedValue) {
    setenv("ROVU_BASE_TEST", "old", 1);
    auto options = shell("env | grep '^ROVU_BASE_TEST='");
    options.env = environment_with("ROVU_BASE_TEST", "new");
    auto captured = run_captured(options);
    ASSERT_TRUE(captured.has_value());
    EXPECT_EQ(captured->out.text(), "ROVU_BASE_TEST=new\n");
    unsetenv("ROVU_BASE_TEST");
}

// Run by the test below as a program of its own: takes the snapshot, then changes the
// environment as a late setenv would, and starts a child by its bare name.
TEST(EnvironmentHelper, DISABLED_TakesTheSnapshotThenChangesTheEnvironment) {
    snapshot_child_environment();
    ::setenv("ROVU_SET_LATE", "late", 1);
    ::setenv("PATH", "/nonexistent", 1);
    SpawnOptions options;
    options.argv = {"sh", "-c", "echo \"${ROVU_SET_LATE-unset} $PATH\""};
    auto captured = run_captured(options);
    ASSERT_TRUE(captured.has_value()) << captured.error().text();
    std::printf("child said: %s", captured->out.text().c_str());
}

TEST(ChildProcess, ChildrenGetTheEnvironmentAsTheSnapshotTookIt) {
    // What children get, and where a bare name is looked for, come from the snapshot made
    // before any thread; a later change to the process environment reaches none of them.
    SpawnOptions helper;
    helper.argv = {std::filesystem::read_symlink("/proc/self/exe").string(),
                   "--gtest_also_run_disabled_tests", "--gtest_filter=EnvironmentHelper.*"};
    auto captured = run_captured(helper);
    ASSERT_TRUE(captured.has_value());
    const std::string path = std::getenv("PATH");
    EXPECT_NE(captured->out.text().find("child said: unset " + path + "\n"), std::string::npos)
        << captured->out.text();
}

TEST(ChildProcess, StdinIsEmptyAndPipesAreNotInherited) {
    // A second child must not hold the first child's pipe: the first read sees end of file
    // as soon as its own writer exits.
    auto first = spawn(shell("exit 0"));
    ASSERT_TRUE(first.has_value());
    auto second = spawn(shell("sleep 2"));
    ASSERT_TRUE(second.has_value());
    UniqueFd out = first->take_stdout();
    char byte;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(read_retrying(out.get(), &byte, 1), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    (void)first->wait();
    second->kill();
    auto status = second->wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status));

    auto reads = run_captured(shell("cat; echo done"));
    ASSERT_TRUE(reads.has_value());
    EXPECT_EQ(reads->out.text(), "done\n");
}

TEST(ChildProcess, AMovedFromChildNoLongerHoldsTheProcess) {
    // By construction and by assignment: what is left behind must neither signal nor reap
    // the process its new owner holds, nor close that owner's pipe when it goes.
    for (const bool by_assignment : {false, true}) {
        SCOPED_TRACE(by_assignment ? "move assignment" : "move construction");
        auto started = spawn(shell("exec sleep 30"));
        ASSERT_TRUE(started.has_value());
        const pid_t pid = started->pid();
        std::optional<Child> to;
        {
            Child from = std::move(*started);
            if (by_assignment) {
                auto placeholder = spawn(shell("exit 0"));
                ASSERT_TRUE(placeholder.has_value());
                (void)placeholder->wait();
                to.emplace(std::move(*placeholder));
                *to = std::move(from);
            } else {
                to.emplace(std::move(from));
            }
            EXPECT_EQ(from.pid(), -1);
            EXPECT_FALSE(from.has_stdout());
            from.kill(SIGKILL);
            EXPECT_EQ(from.try_wait().is, Poll::Is::unknown);
            auto waited = from.wait();
            ASSERT_FALSE(waited.has_value());
            EXPECT_EQ(waited.error().code, ECHILD);
        }
        EXPECT_EQ(started->try_wait().is, Poll::Is::unknown);
        ASSERT_EQ(to->pid(), pid);
        EXPECT_FALSE(to->reaped());
        EXPECT_TRUE(to->try_wait().running()) << "the process must still be running";
        UniqueFd out = to->take_stdout();
        ASSERT_TRUE(static_cast<bool>(out)) << "the new owner keeps the pipe";
        to->kill(SIGTERM);
        auto status = to->wait();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
    }
}

TEST(ChildProcess, KeepsOnlyTheBoundedHeadAndTail) {
    struct Case {
        const char* script;
        Keep keep;
        std::string out;
    };
    const Case cases[] = {
        {"printf 0123456789", Keep{4, 3}, "0123\n[3 bytes left out]\n789"},
        {"printf 0123456789", Keep{4, 0}, "0123\n[6 bytes left out]\n"},
        {"printf 0123456789", Keep{10, 3}, "0123456789"},
        {"printf 0123456789", Keep{0, 0}, "\n[10 bytes left out]\n"},
    };
    for (const auto& c : cases) {
        CaptureOptions capture;
        capture.out = c.keep;
        auto captured = run_captured(shell(c.script), capture);
        ASSERT_TRUE(captured.has_value());
        EXPECT_EQ(captured->out.text(), c.out) << c.keep.head << "/" << c.keep.tail;
    }
    // A child that prints without pause is read to its end, but only the bound is kept.
    CaptureOptions small;
    small.err = Keep{1000, 1000};
    auto flood = run_captured(shell("head -c 50000000 /dev/zero >&2; echo tail >&2"), small);
    ASSERT_TRUE(flood.has_value());
    EXPECT_LT(flood->err.text().size(), 2100u);
    EXPECT_TRUE(flood->err.text().ends_with("tail\n"));
    EXPECT_TRUE(exited_with(flood->status, 0));
}

bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
    return testing::eventually([pid] { return testing::ended(pid); }, limit);
}

TEST(ChildProcess, ASinkThatHasEnoughEndsTheChildAndWhatItLeftBehind) {
    std::string seen;
    CaptureOptions capture;
    capture.deadline = std::chrono::seconds(60);
    capture.out_sink = [&seen](std::string_view piece) {
        seen.append(piece);
        return seen.find("enough") != std::string::npos;
    };
    // The background job holds the output open: without the sink the read would last a minute.
    const auto started = std::chrono::steady_clock::now();
    auto captured =
        run_captured(shell("sleep 300 & echo $!; echo enough; exec sleep 300"), capture);
    ASSERT_TRUE(captured.has_value());
    EXPECT_TRUE(captured->stopped);
    EXPECT_FALSE(captured->timed_out);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_TRUE(gone_within(std::stoi(seen), std::chrono::seconds(5)));
}

TEST(ChildProcess, ReapingAChildEndsWhatItsGroupStillHolds) {
    // The shell exits at once; its background job would live on as an orphan.
    auto captured = run_captured(shell("sleep 300 >/dev/null 2>&1 & echo $!"));
    ASSERT_TRUE(captured.has_value());
    EXPECT_TRUE(gone_within(std::stoi(captured->out.text()), std::chrono::seconds(5)));
}

TEST(ChildProcess, StartsWithOnlyTheStandardStreams) {
    // A descriptor the launcher holds without close-on-exec must not reach a child.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    auto captured = run_captured(shell("exec ls /proc/self/fd"));
    ::close(leaked);
    ASSERT_TRUE(captured.has_value());
    // ls's own handle on the listed folder is the fourth.
    EXPECT_EQ(captured->out.text(), "0\n1\n2\n3\n");
}

TEST(ChildProcess, AChildOutlivesTheThreadThatAskedForIt) {
    // The death signal follows the thread that started a child; a worker thread that ends
    // must not take its children along.
    std::optional<Child> child;
    std::thread([&child] {
        SpawnOptions options;
        options.argv = {"sleep", "300"};
        options.stdout_mode = options.stderr_mode = OutputMode::discard;
        auto started = spawn(options);
        if (started) child.emplace(std::move(*started));
    }).join();
    ASSERT_TRUE(child.has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(child->try_wait().running());
    child->kill();
    auto status = child->wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status));
}

// ---- The lifeline, attacked ----------------------------------------------------------------
// A launcher of its own (this binary, running the disabled helper below) starts one child
// from a script, and the test then attacks its safety nets and ends it; afterwards no process
// of that run may be left: not the child, not what it started (in its group, in a session of
// its own, detached by Node), not a guardian.

// The helper writes what the test needs to know to this file, one line at a time; so does
// the child's script ("pid N" for each process that must end with the run).
constexpr const char* REPORT = "ROVU_LIFELINE_REPORT";
// The helper starts its child once this file exists.
constexpr const char* GO = "ROVU_LIFELINE_GO";
// The child's script, run by /bin/sh.
constexpr const char* SCRIPT = "ROVU_LIFELINE_SCRIPT";
// Every process of one run carries this variable, with a value of that run's.
constexpr const char* RUN_MARK = "ROVU_LIFELINE_RUN";
// Set when the helper is to open ten links the way the desktop does once its child runs.
constexpr const char* LINKS = "ROVU_LIFELINE_LINKS";
// What a program the desktop opened for a link carries instead of the run's mark: it is not
// the run's, and must outlive it.
constexpr const char* LINK_MARK = "ROVU_LIFELINE_LINK";

void report(const std::string& line) {
    const char* path = std::getenv(REPORT);
    if (!path) return;
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

std::vector<pid_t> reported_pids(const std::string& text) {
    std::vector<pid_t> pids;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("pid ")) pids.push_back(std::stoi(line.substr(4)));
    return pids;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

pid_t group_of(pid_t pid) {
    ProcStat stat;
    return read_proc_stat(pid, stat) ? stat.group : 0;
}

// Opens a link as the window does through GLib: GLib starts the desktop's handler with its
// double fork, in this process's group, and the handler leaves a program behind that detaches
// (as a browser does) and says its pid. Returns once the handler has ended.
void open_link_as_the_desktop_does() {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry)
        if (!std::string_view(*entry).starts_with(RUN_MARK)) env.emplace_back(*entry);
    env.push_back(std::string(LINK_MARK) + "=1");
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const char* handler =
        "setsid sleep 600 </dev/null >/dev/null 2>&1 & "
        "echo \"link $!\" >>\"$ROVU_LIFELINE_REPORT\"";
    const char* argv[] = {"/bin/sh", "-c", handler, nullptr};
    ASSERT_TRUE(g_spawn_async(nullptr, const_cast<char**>(argv), envp.data(), G_SPAWN_DEFAULT,
                              nullptr, nullptr, nullptr, nullptr));
}

// Run as a launcher of its own by the table below. Ends its child's run on SIGTERM as the
// application's exit does, or waits to be killed.
TEST(LifelineHelper, DISABLED_StartsAChildAndWaits) {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &term, nullptr);
    start_lifeline();
    report("guardian " + std::to_string(guardian_pid()));
    const char* go = std::getenv(GO);
    ASSERT_TRUE(go && testing::eventually([go] { return ::access(go, F_OK) == 0; },
                                          std::chrono::seconds(60)));
    // The death signal follows the thread that asked for the start: this one ends at once.
    std::thread([] {
        SpawnOptions options;
        options.argv = {"/bin/sh", "-c", std::getenv(SCRIPT)};
        options.stdout_mode = options.stderr_mode = OutputMode::discard;
        (void)spawn(options).value();
    }).join();
    report("started");
    // Every process the script reported is in a group the guardian holds, before the test
    // goes on: descendants that left their group are found about once a second.
    const std::string path = std::getenv(REPORT);
    const bool watched = testing::eventually(
        [&path] {
            const std::string text = read_text(path);
            if (text.find("reported\n") == std::string::npos) return false;
            for (const pid_t pid : reported_pids(text))
                if (!is_watched(group_of(pid))) return false;
            return true;
        },
        std::chrono::seconds(20));
    if (std::getenv(LINKS)) {
        for (int i = 0; i < 10; ++i) open_link_as_the_desktop_does();
        testing::eventually([&path] {
            const std::string text = read_text(path);
            std::size_t links = 0;
            for (std::size_t at = 0; (at = text.find("\nlink ", at)) != std::string::npos; ++at)
                ++links;
            return links == 10;
        });
        report("linked");
    }
    report(watched ? "ready" : "not watched");
    int sig = 0;
    sigwait(&term, &sig);
    end_all_children();
    std::_Exit(0);
}

enum class Attack { none, kill_guardian, stop_guardian, replace_guardian_twenty_times };
enum class Ending { sigkill, pkill_style, clean };

struct LifelineCase {
    const char* name;
    const char* script;
    Attack attack;
    Ending ending;
    bool closed_streams;  // the launcher starts with stdin, stdout and stderr closed
    // The launcher runs in a cgroup of its own (as systemd starts applications), which it may
    // manage: its children go into a child cgroup.
    bool in_cgroup = false;
    // The launcher opens ten links as the desktop does: what they leave behind is not the
    // run's, leaves no zombie, and outlives the run however it ends.
    bool links = false;
};

// Where the unified cgroup hierarchy is mounted, "" when it is not.
std::string unified_mount() {
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        const std::size_t dash = line.find(" - cgroup2 ");
        if (dash == std::string::npos) continue;
        std::istringstream fields(line);
        std::string field, mount_point;
        for (int i = 0; i < 5 && fields >> field; ++i) mount_point = field;
        return mount_point;
    }
    return {};
}

void PrintTo(const LifelineCase& c, std::ostream* out) {
    *out << c.name;
}

// A shell and what it started in its own group.
constexpr const char* IN_GROUP =
    "sleep 300 & echo \"pid $!\" >>\"$ROVU_LIFELINE_REPORT\"; "
    "echo \"pid $$\" >>\"$ROVU_LIFELINE_REPORT\"; echo reported >>\"$ROVU_LIFELINE_REPORT\"; "
    "exec sleep 300";
// A grandchild that makes a session of its own, orphaned at once by the subshell's end.
constexpr const char* SETSID_GRANDCHILD =
    "( setsid sh -c 'echo \"pid $$\" >>\"$ROVU_LIFELINE_REPORT\"; exec sleep 300' & ); "
    "while [ \"$(grep -c '^pid' \"$ROVU_LIFELINE_REPORT\")\" -lt 1 ]; do sleep 0.05; done; "
    "echo \"pid $$\" >>\"$ROVU_LIFELINE_REPORT\"; echo reported >>\"$ROVU_LIFELINE_REPORT\"; "
    "exec sleep 300";
// Node's detached child: a session of its own while its parent still runs.
constexpr const char* NODE_DETACHED =
    "exec node -e '"
    "const c = require(\"child_process\").spawn(\"sleep\", [\"300\"], "
    "{detached: true, stdio: \"ignore\"}); "
    "require(\"fs\").appendFileSync(process.env.ROVU_LIFELINE_REPORT, "
    "`pid ${c.pid}\\npid ${process.pid}\\nreported\\n`); "
    "setInterval(() => {}, 1000000);'";

// The pids on the lines "WORD N" of a report.
std::vector<pid_t> pids_said(const std::string& text, const std::string& word) {
    std::vector<pid_t> pids;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(word + " ")) pids.push_back(std::stoi(line.substr(word.size() + 1)));
    return pids;
}

// The children of `pid` that have ended and that nobody collected.
std::vector<pid_t> zombies_of(pid_t pid) {
    std::vector<pid_t> zombies;
    for (const pid_t child : children_of(pid))
        if (testing::look_at(child) == testing::Seen::zombie) zombies.push_back(child);
    return zombies;
}

std::size_t descriptors_of(pid_t pid) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        ++count;
    return count;
}

// The processes whose environment holds the run's mark.
std::vector<pid_t> processes_of_run(const std::string& mark) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string environ = read_text(entry.path() / "environ");
        std::size_t at = 0;
        for (std::size_t end; (end = environ.find('\0', at)) != std::string::npos; at = end + 1) {
            if (environ.compare(at, end - at, mark) != 0) continue;
            const pid_t pid = std::stoi(name);
            if (!testing::ended(pid)) found.push_back(pid);
            break;
        }
    }
    return found;
}

std::string process_name(pid_t pid) {
    std::string name = read_text("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// A guardian of `launcher` other than `old`, once the launcher has forked one.
pid_t new_guardian_of(pid_t launcher, pid_t old) {
    pid_t found = 0;
    testing::eventually(
        [&] {
            for (const pid_t pid : children_of(launcher)) {
                if (pid != old && process_name(pid) == GUARDIAN_NAME && !testing::ended(pid)) {
                    found = pid;
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(10));
    return found;
}

// What `pkill -9 NAME` (or with -f) does to the run: every process whose name or command line
// holds the launcher's program name is killed, at once.
void kill_by_program_name(const std::string& mark) {
    const std::string program = process_name(::getpid());
    for (const pid_t pid : processes_of_run(mark)) {
        std::string command = read_text("/proc/" + std::to_string(pid) + "/cmdline");
        if (process_name(pid).find(program) != std::string::npos ||
            command.find(program) != std::string::npos)
            ::kill(pid, SIGKILL);
    }
}

class LifelineAttacked : public ::testing::TestWithParam<LifelineCase> {};

TEST_P(LifelineAttacked, NoProcessOfTheRunIsLeft) {
    const LifelineCase& c = GetParam();
    char dir_template[] = "/tmp/rovu-lifeline-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    const std::string report_path = dir + "/report", go_path = dir + "/go";
    const std::string mark =
        std::string(RUN_MARK) + "=" + c.name + "-" + std::to_string(::getpid());

    // By its own path, not /proc/self/exe, so that it carries this program's name.
    const std::string helper = "exec '" + std::filesystem::read_symlink("/proc/self/exe").string() +
                               "' --gtest_also_run_disabled_tests "
                               "--gtest_filter=LifelineHelper.DISABLED_* >/dev/null 2>&1";
    std::string cgroup;  // the launcher's own, made here
    if (c.in_cgroup) {
        const std::string mount = unified_mount();
        if (::geteuid() != 0 || mount.empty()) GTEST_SKIP() << "needs root and cgroup v2";
        cgroup = mount + "/rovu-lifeline-" + c.name + "-" + std::to_string(::getpid());
        ASSERT_EQ(::mkdir(cgroup.c_str(), 0755), 0) << cgroup;
    }
    const std::string enter = cgroup.empty() ? "" : "echo $$ >'" + cgroup + "/cgroup.procs' && ";
    SpawnOptions launcher;
    launcher.argv = {
        "/bin/sh", "-c",
        enter + (c.closed_streams ? helper + " <&- >&- 2>&-" : helper + " </dev/null")};
    launcher.env = environment_with(REPORT, report_path);
    launcher.env->push_back(std::string(GO) + "=" + go_path);
    launcher.env->push_back(std::string(SCRIPT) + "=" + c.script);
    launcher.env->push_back(mark);
    if (c.links) launcher.env->push_back(std::string(LINKS) + "=1");
    launcher.stdout_mode = launcher.stderr_mode = OutputMode::discard;
    auto started = spawn(launcher);
    ASSERT_TRUE(started.has_value());
    Child helper_process = std::move(*started);
    const pid_t helper_pid = helper_process.pid();

    std::string text;
    const auto said = [&](const char* what) {
        return testing::eventually(
            [&] {
                text = read_text(report_path);
                return text.find(what) != std::string::npos;
            },
            std::chrono::seconds(30));
    };
    ASSERT_TRUE(said("guardian ")) << text;
    const pid_t first_guardian = std::stoi(text.substr(text.find("guardian ") + 9));
    ASSERT_GT(first_guardian, 0) << "no guardian was started: " << text;
    if (c.attack == Attack::stop_guardian) ::kill(first_guardian, SIGSTOP);
    { std::ofstream(go_path) << "go"; }
    // A stopped guardian must not hold up a start.
    EXPECT_TRUE(said("ready\n")) << text;
    const std::vector<pid_t> pids = reported_pids(text);
    EXPECT_FALSE(pids.empty()) << text;
    for (const pid_t pid : pids) EXPECT_FALSE(testing::ended(pid)) << pid << " ended early";
    const std::string children = cgroup + "/app-children-" + std::to_string(helper_pid);
    for (const pid_t pid : pids) {
        if (cgroup.empty()) break;
        const std::string where = read_text("/proc/" + std::to_string(pid) + "/cgroup");
        EXPECT_NE(where.find("/app-children-" + std::to_string(helper_pid) + "\n"),
                  std::string::npos)
            << pid << " is in " << where;
    }

    std::vector<pid_t> links;
    if (c.links) {
        EXPECT_NE(text.find("linked\n"), std::string::npos) << text;
        links = pids_said(text, "link");
        EXPECT_EQ(links.size(), 10u) << text;
        // The handlers have ended; their orphans are not the launcher's to collect, and must
        // not wait for it as zombies.
        std::vector<pid_t> zombies;
        EXPECT_TRUE(testing::eventually([&] { return (zombies = zombies_of(helper_pid)).empty(); },
                                        std::chrono::seconds(5)))
            << zombies.size() << " zombies, the first " << zombies.front();
        // Past the launcher's next look for escapes, which must not take them.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        for (const pid_t pid : links) EXPECT_FALSE(testing::ended(pid)) << "link " << pid;
    }

    if (c.attack == Attack::kill_guardian) ::kill(first_guardian, SIGKILL);
    if (c.attack == Attack::replace_guardian_twenty_times) {
        const std::size_t before = descriptors_of(helper_pid);
        pid_t guardian = first_guardian;
        for (int i = 0; i < 20 && guardian > 0; ++i) {
            ::kill(guardian, SIGKILL);
            guardian = new_guardian_of(helper_pid, guardian);
        }
        ASSERT_GT(guardian, 0) << "no guardian took over";
        EXPECT_EQ(descriptors_of(helper_pid), before) << "after twenty guardians";
    } else if (c.attack != Attack::none) {
        EXPECT_GT(new_guardian_of(helper_pid, first_guardian), 0) << "no guardian took over";
    }

    switch (c.ending) {
        case Ending::sigkill:
            helper_process.kill(SIGKILL);
            break;
        case Ending::pkill_style:
            kill_by_program_name(mark);
            break;
        case Ending::clean:
            helper_process.kill(SIGTERM);
            break;
    }
    // Only a launcher that outlived its ending is killed here. This process starts it as a
    // child of its own, so a kill ends the launcher's whole tree and collecting it ends the
    // groups found under it: either would take along the launcher's guardian while it is
    // still ending the run, and do its work for it. The launcher is collected once the run
    // has been seen to end.
    const bool launcher_gone = gone_within(helper_pid, std::chrono::seconds(10));
    EXPECT_TRUE(launcher_gone) << "the launcher still runs";
    if (!launcher_gone) helper_process.kill(SIGKILL);
    for (const pid_t pid : pids) EXPECT_TRUE(gone_within(pid, std::chrono::seconds(10))) << pid;
    // A guardian that acted has acted by now: what the desktop opened runs on.
    if (c.links) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (const pid_t pid : links) {
        EXPECT_FALSE(testing::ended(pid)) << "the program opened for a link ended with the run";
        ::kill(pid, SIGKILL);
    }
    std::vector<pid_t> left;
    testing::eventually([&] { return (left = processes_of_run(mark)).empty(); },
                        std::chrono::seconds(10));
    for (const pid_t pid : left) {
        ADD_FAILURE() << "left running: " << pid << " " << process_name(pid);
        ::kill(pid, SIGKILL);
    }
    auto status = helper_process.wait();
    ASSERT_TRUE(status.has_value());
    if (c.ending == Ending::clean) {
        EXPECT_TRUE(exited_with(*status, 0));
    }
    std::filesystem::remove_all(dir);
    if (!cgroup.empty()) {
        // A clean exit removes the children's cgroup; after a kill the guardian tries to.
        if (c.ending == Ending::clean) {
            EXPECT_FALSE(std::filesystem::exists(children));
        }
        ::rmdir(children.c_str());
        EXPECT_EQ(::rmdir(cgroup.c_str()), 0) << cgroup << ": " << std::strerror(errno);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LifelineAttacked,
    ::testing::Values(
        LifelineCase{"launcher_killed", IN_GROUP, Attack::none, Ending::sigkill, false},
        LifelineCase{"killed_by_name_as_pkill_does", IN_GROUP, Attack::none, Ending::pkill_style,
                     false},
        LifelineCase{"guardian_killed_first", IN_GROUP, Attack::kill_guardian, Ending::sigkill,
                     false},
        LifelineCase{"standard_streams_closed", IN_GROUP, Attack::none, Ending::sigkill, true},
        LifelineCase{"guardian_stopped_then_launcher_killed", IN_GROUP, Attack::stop_guardian,
                     Ending::sigkill, false},
        LifelineCase{"guardian_stopped_then_clean_exit", IN_GROUP, Attack::stop_guardian,
                     Ending::clean, false},
        LifelineCase{"setsid_grandchild_launcher_killed", SETSID_GRANDCHILD, Attack::none,
                     Ending::sigkill, false},
        LifelineCase{"setsid_grandchild_clean_exit", SETSID_GRANDCHILD, Attack::none, Ending::clean,
                     false},
        LifelineCase{"node_detached_launcher_killed", NODE_DETACHED, Attack::none, Ending::sigkill,
                     false},
        LifelineCase{"node_detached_clean_exit", NODE_DETACHED, Attack::none, Ending::clean, false},
        LifelineCase{"in_a_cgroup_setsid_grandchild_clean_exit", SETSID_GRANDCHILD, Attack::none,
                     Ending::clean, false, true},
        LifelineCase{"in_a_cgroup_node_detached_launcher_killed", NODE_DETACHED, Attack::none,
                     Ending::sigkill, false, true},
        LifelineCase{"links_opened_outlive_a_clean_exit", SETSID_GRANDCHILD, Attack::none,
                     Ending::clean, false, false, true},
        LifelineCase{"links_opened_outlive_a_sigkill", SETSID_GRANDCHILD, Attack::none,
                     Ending::sigkill, false, false, true},
        LifelineCase{"twenty_guardian_replacements_keep_descriptors_flat", IN_GROUP,
                     Attack::replace_guardian_twenty_times, Ending::clean, false}),
    [](const ::testing::TestParamInfo<LifelineCase>& row) { return std::string(row.param.name); });

// What a trace hook heard, copied: the stamp's views die with the call.
struct Heard {
    std::string step, detail;
    std::int64_t number;
    std::vector<std::string> argv;
};
std::mutex heard_mutex;
std::vector<Heard> heard;

void remember(const TraceStamp& stamp) {
    Heard h{std::string(stamp.step), std::string(stamp.detail), stamp.number, {}};
    if (stamp.step == "child started" && stamp.object)
        h.argv = *static_cast<const std::vector<std::string>*>(stamp.object);
    std::lock_guard lock(heard_mutex);
    heard.push_back(std::move(h));
}

std::vector<Heard> heard_about(pid_t pid) {
    std::lock_guard lock(heard_mutex);
    std::vector<Heard> about;
    for (const Heard& h : heard)
        if (h.number == pid) about.push_back(h);
    return about;
}

TEST(Trace, AChildsStartAndEndReachTheHookWithItsPidAndNothingWithoutOne) {
    install_trace_hook(remember);
    auto started = spawn(shell("exit 4"));
    ASSERT_TRUE(started.has_value());
    const pid_t pid = started->pid();
    auto status = started->wait();
    SpawnOptions missing;
    missing.argv = {"/nonexistent/node", "-v"};
    EXPECT_FALSE(spawn(missing).has_value());
    install_trace_hook(nullptr);
    ASSERT_TRUE(status.has_value());

    const auto about = heard_about(pid);
    ASSERT_EQ(about.size(), 2u);
    EXPECT_EQ(about[0].step, "child started");
    EXPECT_EQ(about[0].detail, "/bin/sh");
    EXPECT_EQ(about[0].argv, shell("exit 4").argv);
    EXPECT_EQ(about[1].step, "child ended");
    {
        // A start that failed started nothing, so there is nothing to stamp.
        std::lock_guard lock(heard_mutex);
        for (const Heard& h : heard) EXPECT_NE(h.detail, "/nonexistent/node");
        heard.clear();
    }

    auto unheard = run_captured(shell("exit 0"));
    ASSERT_TRUE(unheard.has_value());
    std::lock_guard lock(heard_mutex);
    EXPECT_TRUE(heard.empty());
}

}  // namespace
}  // namespace rovu
