// The run registry with real child processes: what the slot refuses, and what end run leaves
// behind (nothing: killed and reaped).
#include "launcher/running.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

namespace rovu {
namespace {

Child run(std::vector<std::string> argv) {
    SpawnOptions options;
    options.argv = std::move(argv);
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

TEST(Running, OneClaimAtATimeUntilItIsGivenUpOrStored) {
    Running running;
    ASSERT_EQ(running.claim(), Running::Look::empty);
    EXPECT_EQ(running.claim(), Running::Look::occupied);
    running.release_claim();
    ASSERT_EQ(running.claim(), Running::Look::empty);
    Child child = sleeper();
    const pid_t pid = child.pid();
    ASSERT_TRUE(running.note_starting(pid));
    ASSERT_EQ(running.store(child), Running::Stored::stored);
    EXPECT_EQ(running.claim(), Running::Look::occupied);
    running.end_run();
    EXPECT_TRUE(gone(pid));
    EXPECT_EQ(running.claim(), Running::Look::empty);
}

TEST(Running, EndRunKillsAndReapsTheOpenRunOnce) {
    Running running;
    running.end_run();  // nothing open: nothing to do
    ASSERT_EQ(running.claim(), Running::Look::empty);
    Child child = sleeper();
    const pid_t pid = child.pid();
    ASSERT_EQ(running.store(child), Running::Stored::stored);
    running.end_run();
    EXPECT_TRUE(gone(pid));
    running.end_run();  // the exit event after the exit request finds the slot empty
    EXPECT_EQ(running.claim(), Running::Look::empty);
}

TEST(Running, EndRunCollectsACliThatEndedByItself) {
    Running running;
    ASSERT_EQ(running.claim(), Running::Look::empty);
    Child ended = run({"true"});
    const pid_t pid = ended.pid();
    ASSERT_EQ(running.store(ended), Running::Stored::stored);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(gone(pid)) << "a zombie until someone waits for it";
    EXPECT_EQ(running.claim(), Running::Look::occupied) << "the run stays open after its CLI ended";
    running.end_run();
    EXPECT_TRUE(gone(pid));
}

TEST(Running, EndRunKillsAStartingChildAndLeavesTheReapToItsOwner) {
    Running running;
    ASSERT_EQ(running.claim(), Running::Look::empty);
    Child child = sleeper();
    ASSERT_TRUE(running.note_starting(child.pid()));
    running.end_run();
    EXPECT_TRUE(ended_by_sigkill(child.pid()));
    EXPECT_FALSE(gone(child.pid())) << "end run must not reap a child it does not own";
    EXPECT_EQ(running.store(child), Running::Stored::ended);
    ASSERT_TRUE(child.wait().has_value()) << "the owner still holds the child and reaps it";
    EXPECT_TRUE(gone(child.pid()));
    EXPECT_EQ(running.claim(), Running::Look::empty);
}

TEST(Running, AnEndBeforeTheChildIsNotedRefusesIt) {
    Running running;
    ASSERT_EQ(running.claim(), Running::Look::empty);
    running.end_run();
    Child child = sleeper();
    EXPECT_FALSE(running.note_starting(child.pid()));
    child.kill(SIGKILL);
    ASSERT_TRUE(child.wait().has_value());
    running.release_claim();
    EXPECT_EQ(running.claim(), Running::Look::empty);
}

TEST(Running, APoisonedLockRefusesEverythingAndLeavesTheCliRunning) {
    Running running;
    ASSERT_EQ(running.claim(), Running::Look::empty);
    Child child = sleeper();
    const pid_t pid = child.pid();
    ASSERT_EQ(running.store(child), Running::Stored::stored);
    running.poison();
    EXPECT_EQ(running.claim(), Running::Look::poisoned);
    running.end_run();
    EXPECT_EQ(::kill(pid, 0), 0) << "a poisoned lock leaves the CLI alone";
    Child orphan = sleeper();
    EXPECT_EQ(running.store(orphan), Running::Stored::poisoned);
    orphan.kill(SIGKILL);
    (void)orphan.wait();
    ::kill(pid, SIGKILL);
    (void)waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace rovu
