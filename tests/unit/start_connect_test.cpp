// start_connect with real Node processes: stand-in CLIs from tests/fixtures/launcher, each
// laid out in a resource directory of the test's own, and the shipped CLI through
// rovu-doctor.
#include "launcher/start_connect.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "base/child_process.hpp"
#include "base/lifeline.hpp"
#include "launcher/line_reader.hpp"
#include "shell/headless_app.hpp"
#include "tests/unit/process_support.hpp"
#include "tests/unit/wait_support.hpp"

extern char** environ;

namespace rovu {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;

constexpr std::uint64_t STARTED_AT = 1734300000123;
const std::string NEVER_SENT = "the CLI never sent an address to open. What it did say: ";
const std::string STOPPED_BY_US = "\nIt was still running and has been stopped.";

class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "rovu-connect-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// A resource directory whose shipped CLI is the fixture `script`.
fs::path resources_with_cli(const TempDir& dir, const std::string& script) {
    const fs::path cli = dir.path() / "Resources" / "resources" / "cli";
    const fs::path dist = cli / "node_modules" / "@fixture" / "cli" / "dist";
    fs::create_directories(dist);
    std::ofstream(cli / "bundled.json") << R"({"package":"@fixture/cli"})";
    fs::copy_file(fs::path(ROVU_SOURCE_DIR) / "tests/fixtures/launcher" / script,
                  dist / "index.js");
    return dir.path() / "Resources";
}

ConnectInputs inputs_for(const fs::path& resources, std::chrono::milliseconds wait = 20s) {
    return ConnectInputs{
        .find_node = [] { return NodeSearch(fs::path("node")); },
        .resource_dir = [resources] { return Result<fs::path>(resources); },
        .started_at = STARTED_AT,
        .handshake_wait = wait,
    };
}

// Gone for good: not running and not a zombie waiting to be reaped.
bool gone(pid_t pid) {
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

// No child of this process exists, running or waiting to be reaped, but the guardian that
// ends every child's group with the process. Every test here ends the runs it opens, so
// this holds between them.
bool no_children_left() {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto name_end = line.rfind(')');
        if (name_end == std::string::npos) continue;
        std::istringstream rest(line.substr(name_end + 2));
        char state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent != ::getpid()) continue;
        const std::string name = line.substr(line.find('(') + 1, name_end - line.find('(') - 1);
        if (name != GUARDIAN_NAME) return false;
    }
    return true;
}

bool wait_for_file(const fs::path& path, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

pid_t pid_in(const fs::path& file) {
    pid_t pid = 0;
    std::ifstream(file) >> pid;
    return pid;
}

// The held fixture reports where it is and waits for a go; the variables reach it through
// the launcher's own environment, which the CLI inherits.
struct HeldCli {
    TempDir dir;
    fs::path resources = resources_with_cli(dir, "held.js");
    fs::path pid_file = dir.path() / "pid";
    fs::path go_file = dir.path() / "go";
    HeldCli() {
        setenv("ROVU_TEST_PID_FILE", pid_file.c_str(), 1);
        setenv("ROVU_TEST_GO_FILE", go_file.c_str(), 1);
    }
    // The pid once the fixture has written it whole; 0 if it never does.
    pid_t started_pid() {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            if (const pid_t pid = pid_in(pid_file); pid > 0) return pid;
            std::this_thread::sleep_for(10ms);
        }
        return 0;
    }
};

TEST(StartConnect, HandsOverTheFirstLineAndKeepsTheRunUntilItIsEnded) {
    TempDir dir;
    Running running;
    setenv("ROVU_APP_STARTED_AT", "999", 1);  // inherited, to be replaced
    const auto handshake =
        start_connect_with(running, inputs_for(resources_with_cli(dir, "speaks_at_once.js")));
    unsetenv("ROVU_APP_STARTED_AT");
    ASSERT_TRUE(handshake.has_value()) << handshake.error();
    EXPECT_EQ(
        handshake_json(*handshake).dump(),
        R"({"url":"http://127.0.0.1:9/?token=fixture","port":9,"token":"1734300000123","pid":)" +
            std::to_string(*handshake->pid) + R"(,"cli":"connect --json --surface desktop"})");
    const auto pid = static_cast<pid_t>(*handshake->pid);
    EXPECT_EQ(::kill(pid, 0), 0) << "the run is open and its CLI running";

    // A window that lost its page asks again: it is told where the living run is, and
    // nothing new starts.
    bool second_looked_for_node = false;
    auto second = inputs_for(dir.path() / "Resources");
    second.find_node = [&] {
        second_looked_for_node = true;
        return NodeSearch(fs::path("node"));
    };
    const auto again = start_connect_with(running, second);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, *handshake);
    EXPECT_FALSE(second_looked_for_node) << "a start that finds a living run starts nothing";

    running.end_run();
    EXPECT_TRUE(gone(pid));
}

TEST(StartConnect, ACliThatFillsStderrBeforeItsHandshakeIsNotStuck) {
    TempDir dir;
    Running running;
    const auto handshake =
        start_connect_with(running, inputs_for(resources_with_cli(dir, "stderr_flood.js")));
    ASSERT_TRUE(handshake.has_value()) << handshake.error();
    EXPECT_EQ(handshake->url, "http://127.0.0.1:9/after-stderr");
    running.end_run();
    EXPECT_TRUE(gone(static_cast<pid_t>(*handshake->pid)));
}

TEST(StartConnect, OutputAfterTheHandshakeIsDrainedWhateverItHolds) {
    TempDir dir;
    Running running;
    const fs::path done = dir.path() / "done";
    setenv("ROVU_TEST_DONE_FILE", done.c_str(), 1);
    const auto handshake = start_connect_with(
        running, inputs_for(resources_with_cli(dir, "noise_after_handshake.js")));
    ASSERT_TRUE(handshake.has_value()) << handshake.error();
    EXPECT_TRUE(wait_for_file(done)) << "the CLI blocked or died writing after its handshake";
    EXPECT_EQ(::kill(static_cast<pid_t>(*handshake->pid), 0), 0);
    running.end_run();
}

TEST(StartConnect, ACliThatNeverSpeaksIsGivenUpKilledAndReaped) {
    TempDir dir;
    Running running;
    ASSERT_TRUE(no_children_left());
    const auto failed =
        start_connect_with(running, inputs_for(resources_with_cli(dir, "silent.js"), 400ms));
    EXPECT_EQ(failed.error(), NEVER_SENT + STOPPED_BY_US);
    EXPECT_TRUE(no_children_left()) << "the CLI was left running or unreaped";
    EXPECT_EQ(running.claim().look, Running::Look::empty) << "a failed start leaves the slot free";
}

TEST(StartConnect, ASecondStartWhileTheFirstIsStartingIsRefused) {
    HeldCli held;
    Running running;
    Result<Handshake> first = fail("not finished");
    std::jthread starting([&] { first = start_connect_with(running, inputs_for(held.resources)); });
    const pid_t pid = held.started_pid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(start_connect_with(running, inputs_for(held.resources)).error(),
              "a run is already open in this window");
    std::ofstream(held.go_file) << "go";
    starting.join();
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(first->url, "http://127.0.0.1:9/held");
    // Once stored, the run is answered again rather than refused.
    const auto again = start_connect_with(running, inputs_for(held.resources));
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->pid, first->pid);
    running.end_run();
    EXPECT_TRUE(gone(pid));
}

TEST(StartConnect, EndingTheRunWhileItStartsStopsThatCli) {
    HeldCli held;
    Running running;
    Result<Handshake> first = fail("not finished");
    std::jthread starting([&] { first = start_connect_with(running, inputs_for(held.resources)); });
    const pid_t pid = held.started_pid();
    ASSERT_GT(pid, 0);
    running.end_run();
    // A CLI that end run failed to kill would now hand its handshake over, and the start
    // would end differently.
    std::ofstream(held.go_file) << "go";
    starting.join();
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error(), NEVER_SENT + "warming up\nIt was ended by signal 9 (SIGKILL).");
    EXPECT_TRUE(gone(pid));
    EXPECT_EQ(running.claim().look, Running::Look::empty);
}

TEST(StartConnect, AnOpenRunWhoseCliEndsIsCollectedAndTheNextStartSaysHowOnce) {
    TempDir dir;
    Running running;
    std::atomic<int> ended{0};
    auto inputs = inputs_for(resources_with_cli(dir, "ends_after_handshake.js"));
    inputs.on_run_end = [&ended] { ++ended; };
    const auto handshake = start_connect_with(running, inputs);
    ASSERT_TRUE(handshake.has_value()) << handshake.error();
    const auto pid = static_cast<pid_t>(*handshake->pid);
    ASSERT_TRUE(eventually([&] { return ended == 1; }, 20s)) << "the window was never told";
    EXPECT_TRUE(gone(pid)) << "reaped as it ended, not at exit";
    EXPECT_EQ(start_connect_with(running, inputs).error(),
              "the Rovu CLI stopped: it exited with status 7. The last lines of its standard "
              "error: leaving right after the handshake");
    // Try again: a new CLI.
    const auto next = start_connect_with(running, inputs);
    ASSERT_TRUE(next.has_value()) << next.error();
    EXPECT_NE(next->pid, handshake->pid);
    ASSERT_TRUE(eventually([&] { return ended == 2; }, 20s));
    running.end_run();
    EXPECT_TRUE(no_children_left());
}

std::size_t entries_in(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(StartConnect, ACliThatLeavesAServerHoldingItsOutputTakesItAlongAtEachEnd) {
    // Die and try again, ten times: each server goes with its run, and with it the run's drain
    // threads and descriptors, so that nothing grows with the retries.
    TempDir dir;
    Running running;
    std::atomic<int> ended{0};
    auto inputs = inputs_for(resources_with_cli(dir, "leaves_server.js"));
    inputs.on_run_end = [&ended] { ++ended; };
    std::size_t threads = 0, descriptors = 0;
    for (int round = 1; round <= 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto handshake = start_connect_with(running, inputs);
        if (!handshake && handshake.error().starts_with("the Rovu CLI stopped"))
            handshake = start_connect_with(running, inputs);  // said once; now the retry
        ASSERT_TRUE(handshake.has_value()) << handshake.error();
        const auto server = static_cast<pid_t>(std::stoi(handshake->cli.value_or("0")));
        ASSERT_GT(server, 0);
        ASSERT_TRUE(eventually([&] { return ended == round; }, 20s)) << "the run never ended";
        EXPECT_TRUE(eventually([&] { return testing::ended(server); }, 10s))
            << "the server " << server << " outlived its run";
        if (round == 1) {
            threads = entries_in("/proc/self/task");
            descriptors = entries_in("/proc/self/fd");
            continue;
        }
        EXPECT_TRUE(eventually([&] { return entries_in("/proc/self/task") <= threads; }, 5s))
            << entries_in("/proc/self/task") << " threads, " << threads << " after the first";
        EXPECT_TRUE(eventually([&] { return entries_in("/proc/self/fd") <= descriptors; }, 5s))
            << entries_in("/proc/self/fd") << " descriptors, " << descriptors << " after the first";
    }
    EXPECT_FALSE(start_connect_with(running, inputs).has_value());  // the last end, said once
    running.end_run();
}

TEST(StartConnect, ACliThatEndsBeforeItsHandshakeSaysHowAndWhatItWroteToStderr) {
    TempDir dir;
    Running running;
    ASSERT_TRUE(no_children_left());
    const auto failed = start_connect_with(
        running, inputs_for(resources_with_cli(dir, "dies_before_handshake.js")));
    EXPECT_EQ(failed.error(), NEVER_SENT +
                                  "warming up\nIt exited with status 3. The last lines of its "
                                  "standard error: rovu connect: cannot serve: something is in "
                                  "the way | at the end of the trace");
    EXPECT_TRUE(no_children_left());
    EXPECT_EQ(running.claim().look, Running::Look::empty);
}

TEST(StartConnect, AnAddressOffThisComputerFailsTheStartAndStopsTheCli) {
    TempDir dir;
    const fs::path resources = resources_with_cli(dir, "speaks_address.js");
    for (const std::string url : {"javascript:window.rovuShell.invoke('install_node')",
                                  "file:///etc/passwd", "https://example.com/?token=abc"}) {
        Running running;
        setenv("ROVU_TEST_URL", url.c_str(), 1);
        const auto failed = start_connect_with(running, inputs_for(resources));
        unsetenv("ROVU_TEST_URL");
        ASSERT_FALSE(failed.has_value()) << url;
        EXPECT_TRUE(failed.error().starts_with("the Rovu CLI asked to open ")) << failed.error();
        EXPECT_TRUE(no_children_left()) << url;
        EXPECT_EQ(running.claim().look, Running::Look::empty) << url;
    }
}

TEST(StartConnect, FailuresBeforeTheCliRunsLeaveNothingBehind) {
    TempDir dir;
    const fs::path resources = resources_with_cli(dir, "speaks_at_once.js");
    const fs::path runtime = dir.path() / "runtime" / "node";
    struct Case {
        std::string name;
        ConnectInputs inputs;
        std::string expected;
    };
    auto with = [&](auto change) {
        ConnectInputs inputs = inputs_for(resources);
        change(inputs);
        return inputs;
    };
    const Case cases[] = {
        {"no runtime", with([](ConnectInputs& in) {
             in.find_node = [] {
                 return NodeSearch(
                     unexpected(std::string("/a/node \u2192 not found\n/b/node \u2192 too old")));
             };
         }),
         "No Node runtime found. Looked at:\n/a/node \u2192 not found\n/b/node \u2192 too old"},
        {"runtime gone once found", with([&](ConnectInputs& in) {
             in.find_node = [&] {
                 fs::create_directories(runtime.parent_path());
                 fs::create_symlink("/usr/bin/env", runtime);
                 fs::remove(runtime);  // accepted a moment ago, gone now
                 return NodeSearch(runtime);
             };
         }),
         "could not start the Rovu CLI: No such file or directory (os error 2)"},
        {"no resource directory", with([](ConnectInputs& in) {
             in.resource_dir = [] { return Result<fs::path>(fail("no resources here")); };
         }),
         "no resources here"},
        {"no CLI marker", with([&](ConnectInputs& in) {
             in.resource_dir = [&] { return Result<fs::path>(dir.path()); };
         }),
         "this app carries no CLI marker (" + (dir.path() / "resources/cli/bundled.json").string() +
             "): No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        Running running;
        EXPECT_EQ(start_connect_with(running, c.inputs).error(), c.expected) << c.name;
        EXPECT_EQ(running.claim().look, Running::Look::empty) << c.name;
    }
}

TEST(StartConnect, TheCommandTakesTheRegistryAndTheBoundFromTheApplication) {
    TempDir dir;
    const fs::path resources = resources_with_cli(dir, "silent.js");
    // Leaked: the task runtime's idle workers outlive its destructor and still touch it.
    HeadlessApp& bare = *new HeadlessApp({}, resources);
    EXPECT_EQ(start_connect(bare).error(),
              "the run registry is not registered in this application");

    HeadlessApp& app = *new HeadlessApp({}, resources);
    app.state().manage(std::make_shared<Running>());
    app.state().manage(std::make_shared<LaunchSettings>(LaunchSettings{400ms}));
    ASSERT_TRUE(no_children_left());
    EXPECT_EQ(start_connect(app).error(), NEVER_SENT + STOPPED_BY_US);
    EXPECT_TRUE(no_children_left()) << "the CLI was left running or unreaped";
    EXPECT_FALSE(app.armed().has_value()) << "a failed start arms nothing";
}

// The window may leave for the address the command answered; when that run's CLI ends, the
// window is brought back to its start page, whose start then hears how it ended.
TEST(StartConnect, TheCommandArmsTheHandoverAndBringsTheWindowBackWhenTheRunEnds) {
    TempDir dir;
    HeadlessApp& app = *new HeadlessApp({}, resources_with_cli(dir, "speaks_at_once.js"));
    app.state().manage(std::make_shared<Running>());
    const auto handshake = start_connect(app);
    ASSERT_TRUE(handshake.has_value()) << handshake.error();
    EXPECT_EQ(app.armed(), "http://127.0.0.1:9/?token=fixture");
    EXPECT_EQ(app.reopened(), 0);

    ASSERT_EQ(::kill((*handshake)["pid"].get<pid_t>(), SIGTERM), 0);
    ASSERT_TRUE(eventually([&] { return app.reopened() == 1; }, 20s));
    EXPECT_FALSE(app.armed().has_value()) << "the window was left waiting for a CLI that is gone";
    EXPECT_TRUE(start_connect(app).error().starts_with("the Rovu CLI stopped:"));
    app.state().get<Running>()->end_run();
}

// A CLI that ends the moment it has spoken: its end may be seen before the command has even
// answered, and the window must still come back unarmed, never armed after it was brought back.
TEST(StartConnect, ACliThatEndsAtOnceLeavesTheWindowBroughtBackAndUnarmed) {
    TempDir dir;
    HeadlessApp& app = *new HeadlessApp({}, resources_with_cli(dir, "ends_after_handshake.js"));
    app.state().manage(std::make_shared<Running>());
    const auto handshake = start_connect(app);
    ASSERT_TRUE(handshake.has_value()) << handshake.error();
    ASSERT_TRUE(eventually([&] { return app.reopened() == 1; }, 20s));
    EXPECT_FALSE(app.armed().has_value()) << "armed after it was brought back";
    EXPECT_TRUE(
        start_connect(app).error().starts_with("the Rovu CLI stopped: it exited with status 7."));
    app.state().get<Running>()->end_run();
}

// rovu-doctor with its stdin on a pipe we hold and its stdout on a reader.
struct DoctorRun {
    pid_t pid = -1;
    UniqueFd stdin_end;
    std::optional<LineReader> out;
};

DoctorRun start_doctor(const fs::path& home) {
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> args = {std::string(ROVU_BIN_DIR) + "/rovu-doctor", "start_connect",
                                     "--resources", ROVU_RESOURCES_DIR};
    std::vector<std::string> env = environment_with("HOME", home.string());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    DoctorRun run;
    EXPECT_EQ(posix_spawn(&run.pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    run.stdin_end = UniqueFd(in[1]);
    run.out.emplace(UniqueFd(out[0]));
    return run;
}

TEST(StartConnect, RovuDoctorOpensTheShippedCliUntilItsStdinCloses) {
    ASSERT_TRUE(fs::exists(fs::path(ROVU_RESOURCES_DIR) / "resources/cli/bundled.json"))
        << "build the rovu-cli-bundle target first";
    TempDir home;
    DoctorRun doctor = start_doctor(home.path());
    doctor.out->set_deadline(std::chrono::steady_clock::now() + 60s);
    std::optional<Json> last;
    while (auto line = doctor.out->read_line()) {
        if (!line->has_value()) break;
        last = Json::parse(**line);
        if (last->contains("ok") || last->contains("error")) break;
    }
    ASSERT_TRUE(last && last->contains("ok")) << (last ? last->dump() : "no answer");
    const Json& handshake = (*last)["ok"];
    const std::string url = handshake["url"];
    const auto cli_pid = handshake["pid"].get<pid_t>();
    EXPECT_EQ(
        url.rfind("http://127.0.0.1:" + std::to_string(handshake["port"].get<int>()) + "/", 0), 0u)
        << url;

    SpawnOptions curl;
    curl.argv = {"curl", "-sS", "--max-time", "20", url};
    auto page = run_captured(curl, 30s);
    ASSERT_TRUE(page.has_value());
    EXPECT_TRUE(exited_with(page->status, 0)) << page->err.text();
    EXPECT_NE(page->out.text().find("Rovu is connected"), std::string::npos) << page->out.text();

    doctor.stdin_end.reset();
    int status = 0;
    ASSERT_EQ(waitpid(doctor.pid, &status, 0), doctor.pid);
    EXPECT_TRUE(exited_with(status, 0));
    EXPECT_TRUE(gone(cli_pid));
}

}  // namespace
}  // namespace rovu
