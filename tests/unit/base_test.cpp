#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "base/byte_path.hpp"
#include "base/child_process.hpp"
#include "base/json.hpp"
#include "base/os_error.hpp"
#include "base/trace.hpp"
#include "base/utf8.hpp"
#include "tests/unit/process_support.hpp"
#include "tests/unit/wait_support.hpp"

namespace rovu {
namespace {

TEST(FailureClass, MapsTheErrorsSearchReportsNameDirectly) {
    struct Case { int code; std::string_view expected; };
    const Case cases[] = {
        {ENOENT, "entity not found"},  {EACCES, "permission denied"},
        {EPERM, "permission denied"},  {ENOTDIR, "not a directory"},
        {ELOOP, "filesystem loop or indirection limit (e.g. symlink loop)"},
        {ETXTBSY, "executable file busy"}, {ETIMEDOUT, "timed out"},
        {EPROTO, "uncategorized error"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_class(c.code), c.expected) << c.code;
}

TEST(OsError, IsTheSystemTextWithTheNumber) {
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
}

TEST(Utf8, LossyDecodingReplacesEachBadSequence) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        // A truncated three-byte sequence is one replacement, not two.
        {"x\xE2\x82", "x\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate halves
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                   // overlong
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lossy_utf8(c.in), c.out);
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
    }
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_unicode(" \t v22.1.0\r\n"), "v22.1.0");
    EXPECT_EQ(trim_unicode("\xC2\xA0x\xE2\x80\xA8"), "x");  // NBSP and LINE SEPARATOR
    EXPECT_EQ(trim_unicode("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space is not
    EXPECT_EQ(trim_unicode("   "), "");
}

TEST(BytePath, SameComponentsMeanTheSamePath) {
    struct Case { const char* a; const char* b; bool same; };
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
    EXPECT_EQ(captured->out.size(), 4194304u);
    EXPECT_EQ(captured->err.size(), 3145728u);
    EXPECT_TRUE(exited_with(captured->status, 3));
    EXPECT_FALSE(captured->timed_out);
}

TEST(ChildProcess, DeadlineKillsAChildThatIgnoresTerm) {
    // The grandchild sleeps in the same group and keeps the pipe open; both must go.
    auto captured = run_captured(shell("trap '' TERM; echo started; sleep 30 & wait"),
                                 std::chrono::milliseconds(300));
    ASSERT_TRUE(captured.has_value()) << captured.error().text();
    EXPECT_TRUE(captured->timed_out);
    EXPECT_EQ(captured->out, "started\n");
}

TEST(ChildProcess, StartFailuresCarryTheirErrno) {
    struct Case { std::string program; int code; };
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
    EXPECT_EQ(captured->out, "ROVU_BASE_TEST=new\n");
    unsetenv("ROVU_BASE_TEST");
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
    EXPECT_EQ(reads->out, "done\n");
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
            EXPECT_FALSE(from.try_wait().has_value());
            auto waited = from.wait();
            ASSERT_FALSE(waited.has_value());
            EXPECT_EQ(waited.error().code, ECHILD);
        }
        EXPECT_FALSE(started->try_wait().has_value());
        ASSERT_EQ(to->pid(), pid);
        EXPECT_FALSE(to->reaped());
        EXPECT_FALSE(to->try_wait().has_value()) << "the process must still be running";
        UniqueFd out = to->take_stdout();
        ASSERT_TRUE(static_cast<bool>(out)) << "the new owner keeps the pipe";
        to->kill(SIGTERM);
        auto status = to->wait();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
    }
}

TEST(ChildProcess, KeepsOnlyTheBoundedHeadAndTail) {
    struct Case { const char* script; Keep keep; std::string out; };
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
        EXPECT_EQ(captured->out, c.out) << c.keep.head << "/" << c.keep.tail;
    }
    // A child that prints without pause is read to its end, but only the bound is kept.
    CaptureOptions small;
    small.err = Keep{1000, 1000};
    auto flood = run_captured(shell("head -c 50000000 /dev/zero >&2; echo tail >&2"), small);
    ASSERT_TRUE(flood.has_value());
    EXPECT_LT(flood->err.size(), 2100u);
    EXPECT_TRUE(flood->err.ends_with("tail\n"));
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
    auto captured = run_captured(shell("sleep 300 & echo $!; echo enough; exec sleep 300"), capture);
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
    EXPECT_TRUE(gone_within(std::stoi(captured->out), std::chrono::seconds(5)));
}

TEST(ChildProcess, StartsWithOnlyTheStandardStreams) {
    // A descriptor the launcher holds without close-on-exec must not reach a child.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    auto captured = run_captured(shell("exec ls /proc/self/fd"));
    ::close(leaked);
    ASSERT_TRUE(captured.has_value());
    // ls's own handle on the listed folder is the fourth.
    EXPECT_EQ(captured->out, "0\n1\n2\n3\n");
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
    EXPECT_FALSE(child->try_wait().has_value());
    child->kill();
    auto status = child->wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status));
}

// Run as a launcher of its own by the test below: starts a shell that starts a grandchild,
// from a thread that then ends, prints both pids and waits to be killed.
TEST(LifelineHelper, DISABLED_StartsChildrenAndWaits) {
    std::thread([] {
        SpawnOptions options;
        options.argv = {"/bin/sh", "-c", "sleep 300 & echo $$ $!; exec sleep 300"};
        options.stdout_mode = OutputMode::inherit;
        (void)spawn(options).value();
    }).join();
    std::this_thread::sleep_for(std::chrono::minutes(5));
}

TEST(Lifeline, ChildrenAndTheirChildrenEndWhenTheLauncherIsKilled) {
    SpawnOptions launcher;
    launcher.argv = {"/proc/self/exe", "--gtest_also_run_disabled_tests",
                     "--gtest_filter=LifelineHelper.DISABLED_*"};
    launcher.stderr_mode = OutputMode::discard;
    auto started = spawn(launcher);
    ASSERT_TRUE(started.has_value());
    Child helper = std::move(*started);
    // gtest prints its own lines around the pids; they are the line of two numbers.
    UniqueFd out = helper.take_stdout();
    std::string text;
    pid_t child = 0, grandchild = 0;
    char buffer[4096];
    while (child == 0) {
        pollfd readable{out.get(), POLLIN, 0};
        if (::poll(&readable, 1, 10'000) != 1) helper.kill(SIGKILL);
        const ssize_t n = read_retrying(out.get(), buffer, sizeof buffer);
        ASSERT_GT(n, 0) << "the helper never told its children's pids: " << text;
        text.append(buffer, static_cast<std::size_t>(n));
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line))
            if (std::sscanf(line.c_str(), "%d %d", &child, &grandchild) != 2) child = 0;
            else break;
    }
    ASSERT_FALSE(testing::ended(child));
    ASSERT_FALSE(testing::ended(grandchild));
    helper.kill(SIGKILL);
    (void)helper.wait();
    EXPECT_TRUE(gone_within(child, std::chrono::seconds(5)));
    EXPECT_TRUE(gone_within(grandchild, std::chrono::seconds(5)));
}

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
