// The run registry with real child processes: what the slot refuses, what end run leaves
// behind (nothing: killed and reaped), and the watch that notices a CLI ending by itself.
#include "launcher/running.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/process_support.hpp"
#include "tests/unit/wait_support.hpp"

namespace rovu {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

Child run(std::vector<std::string> argv) {
    SpawnOptions options;
    options.argv = std::move(argv);
    options.stdout_mode = OutputMode::discard;
    options.stderr_mode = OutputMode::pipe;
    auto child = spawn(options);
    EXPECT_TRUE(child.has_value());
    return std::move(*child);
}

Child sleeper() {
    return run({"sleep", "30"});
}

// Gone for good: not running and not a zombie waiting to be reaped.
bool gone(pid_t pid) {
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

// Blocks until `pid` has ended, without reaping it; true when SIGKILL ended it.
bool ended_by_sigkill(pid_t pid) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) return false;
    return info.si_code == CLD_KILLED && info.si_status == SIGKILL;
}

// A run as start_connect leaves it: the child's standard error drained into a tail, and the
// window's reopening counted.
struct WatchedRun {
    std::shared_ptr<OutputTail> tail = std::make_shared<OutputTail>();
    std::shared_ptr<std::atomic<int>> ends = std::make_shared<std::atomic<int>>(0);

    Running::Run open(Child& child, std::string url = "http://127.0.0.1:9/") {
        drain_keeping_tail(child.take_stderr(), tail);
        return {Handshake{std::move(url)}, tail, [ends = ends] { ++*ends; }};
    }
};

TEST(Running, OneClaimAtATimeUntilItIsGivenUpOrStored) {
    Running running;
    ASSERT_EQ(running.claim().look, Running::Look::empty);
    EXPECT_EQ(running.claim().look, Running::Look::starting);
    running.release_claim();
    ASSERT_EQ(running.claim().look, Running::Look::empty);
    Child child = sleeper();
    const pid_t pid = child.pid();
    ASSERT_TRUE(running.note_starting(pid));
    WatchedRun watched;
    ASSERT_EQ(running.store(child, watched.open(child, "http://127.0.0.1:9/a")),
              Running::Stored::stored);
    // A window that lost its page asks again and is told where the living run is.
    for (int ask = 0; ask < 2; ++ask) {
        const auto again = running.claim();
        EXPECT_EQ(again.look, Running::Look::open);
        ASSERT_TRUE(again.handshake.has_value());
        EXPECT_EQ(again.handshake->url, "http://127.0.0.1:9/a");
    }
    running.end_run();
    EXPECT_TRUE(gone(pid));
    EXPECT_EQ(running.claim().look, Running::Look::empty);
    EXPECT_EQ(*watched.ends, 0) << "an end at exit moves no window";
}

TEST(Running, EndRunKillsAndReapsTheOpenRunOnce) {
    Running running;
    running.end_run();  // nothing open: nothing to do
    ASSERT_EQ(running.claim().look, Running::Look::empty);
    Child child = sleeper();
    const pid_t pid = child.pid();
    WatchedRun watched;
    const std::size_t threads = testing::threads_of_this_process();
    ASSERT_EQ(running.store(child, watched.open(child)), Running::Stored::stored);
    running.end_run();
    EXPECT_TRUE(gone(pid));
    running.end_run();  // the exit event after the exit request finds the slot empty
    EXPECT_EQ(running.claim().look, Running::Look::empty);
    // The run's watch has gone without a word: an end at exit moves no window, however late.
    ASSERT_TRUE(testing::eventually([&] { return testing::threads_of_this_process() <= threads; }))
        << "the run's watch never ended";
    EXPECT_EQ(*watched.ends, 0);
}

// A CLI that ends after its hand-over is reaped at once (no zombie until exit), the window is
// told once, and the next start hears once how it ended, with its last words.
TEST(Running, ACliThatEndsByItselfIsReapedAndTheNextClaimHearsHowOnce) {
    struct Case {
        std::string name;
        std::vector<std::string> argv;
        int kill_with;  // 0: it ends by itself
        std::string message;
    };
    const Case cases[] = {
        {"exit status and standard error",
         {"sh", "-c", "echo first >&2; printf 'partial\\n\\n  last words  \\n' >&2; exit 3"},
         0,
         "the Rovu CLI stopped: it exited with status 3. The last lines of its standard error: "
         "first | partial | last words"},
        {"killed, silent",
         {"sleep", "30"},
         SIGKILL,
         "the Rovu CLI stopped: it was ended by signal 9 (SIGKILL)."},
        {"terminated",
         {"sleep", "30"},
         SIGTERM,
         "the Rovu CLI stopped: it was ended by signal 15 (SIGTERM)."},
    };
    for (const auto& c : cases) {
        Running running;
        ASSERT_EQ(running.claim().look, Running::Look::empty) << c.name;
        Child child = run(c.argv);
        const pid_t pid = child.pid();
        WatchedRun watched;
        ASSERT_EQ(running.store(child, watched.open(child)), Running::Stored::stored) << c.name;
        if (c.kill_with) ::kill(pid, c.kill_with);
        EXPECT_TRUE(eventually([&] { return *watched.ends == 1; })) << c.name;
        EXPECT_TRUE(gone(pid)) << c.name << ": reaped by the watch";
        const auto heard = running.claim();
        EXPECT_EQ(heard.look, Running::Look::ended) << c.name;
        EXPECT_EQ(heard.message, c.message) << c.name;
        EXPECT_EQ(running.claim().look, Running::Look::empty) << c.name << ": heard once";
        running.release_claim();
        running.end_run();
        EXPECT_EQ(*watched.ends, 1) << c.name;
    }
}

TEST(Running, StandardErrorKeepsOnlyItsLastLines) {
    Running running;
    ASSERT_EQ(running.claim().look, Running::Look::empty);
    // 1000 numbered lines: only the last few KiB may reach the message, whole lines only.
    Child child = run(
        {"sh", "-c", "i=0; while [ $i -lt 1000 ]; do echo line $i >&2; i=$((i+1)); done; exit 1"});
    WatchedRun watched;
    ASSERT_EQ(running.store(child, watched.open(child)), Running::Stored::stored);
    ASSERT_TRUE(eventually([&] { return *watched.ends == 1; }));
    const std::string message = running.claim().message;
    EXPECT_TRUE(message.ends_with("line 998 | line 999")) << message;
    std::string said = message.substr(message.find("error: ") + 7);
    EXPECT_TRUE(said.starts_with("line ")) << "a line cut by the bound is left out: " << said;
    for (std::size_t at = said.find(" | "); at != std::string::npos; at = said.find(" | ", at))
        said.replace(at, 3, "\n");
    EXPECT_LE(said.size(), OutputTail::KEEP) << "more than the tail keeps";
    EXPECT_GT(said.size(), OutputTail::KEEP - 20) << "less than the tail keeps";
}

TEST(Running, AFailedLoadEndsTheRunAndSaysWhere) {
    // A living CLI is stopped; one that already ended is described as ended.
    {
        Running running;
        ASSERT_EQ(running.claim().look, Running::Look::empty);
        Child child = sleeper();
        const pid_t pid = child.pid();
        WatchedRun watched;
        ASSERT_EQ(running.store(child, watched.open(child, "http://127.0.0.1:9/?token=secret")),
                  Running::Stored::stored);
        running.end_after_failed_load("http://127.0.0.1:9/?token=secret", "Connection refused");
        EXPECT_TRUE(ended_by_sigkill(pid) || gone(pid));
        EXPECT_TRUE(gone(pid));
        EXPECT_EQ(*watched.ends, 1);
        EXPECT_EQ(running.claim().message,
                  "the Rovu CLI's page at http://127.0.0.1:9/?… could not be loaded (Connection "
                  "refused), so the CLI was stopped.");
        running.release_claim();
        running.end_after_failed_load("http://127.0.0.1:9/", "again");  // nothing open
        EXPECT_EQ(running.claim().look, Running::Look::empty);
        EXPECT_EQ(*watched.ends, 1);
    }
    {
        Running running;
        ASSERT_EQ(running.claim().look, Running::Look::empty);
        // Something it started keeps its standard error open, so its watch gives the last
        // words a second before it reaps: time for the failed load to find it ended.
        Child child = run({"sh", "-c", "echo gone >&2; sleep 30 >&2 & exit 4"});
        const pid_t pid = child.pid();
        WatchedRun watched;
        ASSERT_EQ(running.store(child, watched.open(child)), Running::Stored::stored);
        siginfo_t info{};
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
        running.end_after_failed_load("http://127.0.0.1:9/", "Connection refused");
        EXPECT_TRUE(gone(pid));
        EXPECT_EQ(*watched.ends, 1);
        EXPECT_EQ(running.claim().message,
                  "the Rovu CLI stopped: it exited with status 4. The last lines of its standard "
                  "error: gone");
    }
}

TEST(Running, EndRunKillsAStartingChildAndLeavesTheReapToItsOwner) {
    Running running;
    ASSERT_EQ(running.claim().look, Running::Look::empty);
    Child child = sleeper();
    ASSERT_TRUE(running.note_starting(child.pid()));
    running.end_run();
    EXPECT_TRUE(ended_by_sigkill(child.pid()));
    EXPECT_FALSE(gone(child.pid())) << "end run must not reap a child it does not own";
    EXPECT_EQ(running.store(child, {}), Running::Stored::ended);
    ASSERT_TRUE(child.wait().has_value()) << "the owner still holds the child and reaps it";
    EXPECT_TRUE(gone(child.pid()));
    EXPECT_EQ(running.claim().look, Running::Look::empty);
}

TEST(Running, AnEndBeforeTheChildIsNotedRefusesIt) {
    Running running;
    ASSERT_EQ(running.claim().look, Running::Look::empty);
    running.end_run();
    Child child = sleeper();
    EXPECT_FALSE(running.note_starting(child.pid()));
    child.kill(SIGKILL);
    ASSERT_TRUE(child.wait().has_value());
    running.release_claim();
    EXPECT_EQ(running.claim().look, Running::Look::empty);
}

}  // namespace
}  // namespace rovu
