// The exit hook against real child processes standing in for the CLI run.
#include "app/exit_hook.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "launcher/running.hpp"
#include "shell/headless_app.hpp"
#include "tests/unit/process_support.hpp"
#include "tests/unit/wait_support.hpp"

namespace rovu {
namespace {

enum class ChildState { none, running, ended };
using testing::look_at;
using testing::Seen;

Child start(const std::vector<std::string>& argv) {
    SpawnOptions options;
    options.argv = argv;
    options.stdout_mode = OutputMode::discard;
    options.stderr_mode = OutputMode::discard;
    auto child = spawn(options);
    if (!child) throw std::runtime_error("cannot start " + argv[0]);
    return std::move(*child);
}

// Waits up to 5 s for `pid` to be seen as `state`; the assertion after it says what was seen.
void wait_until_seen(pid_t pid, Seen state) {
    testing::eventually([=] { return look_at(pid) == state; }, std::chrono::seconds(5));
}

struct Case {
    const char* name;
    ChildState child;
    bool poisoned;
    std::vector<AppEvent> events;
    Seen expected;  // what is left of the child afterwards
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// The task runtime lets its workers go rather than joining them, and they still touch it
// after its destructor; an application handle therefore lives as long as the process, as
// it does in the launcher.
HeadlessApp& leaked_app() {
    return *new HeadlessApp();
}

class ExitHook : public ::testing::TestWithParam<Case> {};

TEST_P(ExitHook, EndsTheRunOnlyWhenItShould) {
    const Case& c = GetParam();
    HeadlessApp& app = leaked_app();
    auto running = std::make_shared<Running>();
    app.state().manage(running);

    pid_t pid = -1;
    if (c.child != ChildState::none) {
        ASSERT_EQ(running->claim().look, Running::Look::empty);
        Child child = start(c.child == ChildState::running ? std::vector<std::string>{"sleep", "60"}
                                                           : std::vector<std::string>{"true"});
        pid = child.pid();
        ASSERT_EQ(running->store(child, {}), Running::Stored::stored);
        // The run's watch collects a CLI that ends by itself; the exit finds nothing left.
        if (c.child == ChildState::ended) wait_until_seen(pid, Seen::absent);
    }
    if (c.poisoned) running->poison();

    for (const AppEvent event : c.events) exit_hook(app, event);

    if (pid > 0) {
        if (c.expected == Seen::zombie) wait_until_seen(pid, Seen::zombie);
        EXPECT_EQ(look_at(pid), c.expected);
        if (look_at(pid) != Seen::absent) ::kill(pid, SIGKILL);
    }
    // A hook that acted leaves the slot empty and usable; a poisoned one leaves it alone. A
    // CLI that ended by itself left its message for the next start, which the exit keeps.
    const auto after = running->claim().look;
    if (c.poisoned)
        EXPECT_EQ(after, Running::Look::poisoned);
    else if (c.expected == Seen::alive)
        EXPECT_EQ(after, Running::Look::open);
    else if (c.child == ChildState::ended)
        EXPECT_EQ(after, Running::Look::ended);
    else
        EXPECT_EQ(after, Running::Look::empty);
}

const AppEvent REQUESTED = AppEvent::exit_requested;
const AppEvent EXIT = AppEvent::exit;

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitHook,
    ::testing::Values(
        Case{"nothing_started", ChildState::none, false, {REQUESTED, EXIT}, Seen::absent},
        Case{"cli_running_killed_on_exit_requested",
             ChildState::running,
             false,
             {REQUESTED},
             Seen::absent},
        Case{"cli_running_killed_on_exit_alone", ChildState::running, false, {EXIT}, Seen::absent},
        Case{"both_events_second_finds_slot_empty",
             ChildState::running,
             false,
             {REQUESTED, EXIT},
             Seen::absent},
        Case{"cli_ended_on_its_own_is_collected",
             ChildState::ended,
             false,
             {REQUESTED},
             Seen::absent},
        Case{"other_events_ignored", ChildState::running, false, {AppEvent::ready}, Seen::alive},
        // The slot stays as it is, but the CLI does not outlive the application: every
        // child still running at exit is killed (its owner, here the slot, would reap it).
        Case{"poisoned_lock_leaves_the_slot_but_kills_the_cli",
             ChildState::running,
             true,
             {REQUESTED, EXIT},
             Seen::zombie}),
    [](const ::testing::TestParamInfo<Case>& param_info) {
        return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace rovu
