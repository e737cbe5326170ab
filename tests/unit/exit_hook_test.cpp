// The exit hook against real child processes standing in for the CLI run.
#include "app/exit_hook.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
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
    std::vector<AppEvent> events;
    Seen expected;  // what is left of the child afterwards
    // What is left of a child outside the slot (a download, an unpack) started before the
    // events: at exit it is ended and collected, so no group id of it is left to be reused.
    Seen bystander;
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

    Child bystander = start({"sleep", "60"});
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

    for (const AppEvent event : c.events) exit_hook(app, event);
    EXPECT_EQ(look_at(bystander.pid()), c.bystander);
    bystander.kill(SIGKILL);
    EXPECT_TRUE(bystander.wait().has_value()) << "its owner still learns how it ended";

    if (pid > 0) {
        if (c.expected == Seen::zombie) wait_until_seen(pid, Seen::zombie);
        EXPECT_EQ(look_at(pid), c.expected);
    }
    // A hook that acted leaves the slot empty and usable. A CLI that ended by itself left its
    // message for the next start, which the exit keeps. Looked at before a child left alive is
    // killed: the run's watch would see that end and leave its message instead.
    const auto after = running->claim().look;
    if (pid > 0 && look_at(pid) != Seen::absent) ::kill(pid, SIGKILL);
    if (c.expected == Seen::alive)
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
        Case{"nothing_started", ChildState::none, {REQUESTED, EXIT}, Seen::absent, Seen::absent},
        Case{"cli_running_killed_on_exit_requested",
             ChildState::running,
             {REQUESTED},
             Seen::absent,
             Seen::absent},
        Case{"cli_running_killed_on_exit_alone",
             ChildState::running,
             {EXIT},
             Seen::absent,
             Seen::absent},
        Case{"both_events_second_finds_slot_empty",
             ChildState::running,
             {REQUESTED, EXIT},
             Seen::absent,
             Seen::absent},
        Case{"cli_ended_on_its_own_is_collected",
             ChildState::ended,
             {REQUESTED},
             Seen::absent,
             Seen::absent},
        Case{"other_events_ignored",
             ChildState::running,
             {AppEvent::ready},
             Seen::alive,
             Seen::alive}),
    [](const ::testing::TestParamInfo<Case>& param_info) {
        return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace rovu
