// The login-shell PATH probe against the real shells users have, each reading start-up
// files from a throw-away home.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/child_process.hpp"
#include "discovery/login_path_dirs.hpp"
#include "tests/unit/discovery_support.hpp"
#include "tests/unit/process_support.hpp"
#include "tests/unit/wait_support.hpp"

namespace rovu {
namespace {

using namespace rovu::testing;
using namespace std::chrono_literals;
using Dirs = std::vector<std::string>;

// Start-up text for the Bourne-like shells: a greeting, then a PATH with an empty, a
// relative, a padded, a non-UTF-8, a tilde entry; plus what the shell saw of TERM and stdin.
constexpr const char* POSIX_START_UP = R"(echo "hello from start-up"
read -r ignored
read_status=$?
PATH="/opt/homebrew/bin::.:bin: /opt/node/bin :/usr/bin:$(printf '/tmp/\377dir'):~/bin:/term/$TERM:/read/$read_status"
export PATH
)";

constexpr const char* FISH_START_UP = R"(echo "hello from start-up"
read -l ignored
set -l read_status $status
set -gx PATH /opt/homebrew/bin "" . bin " /opt/node/bin " /usr/bin (printf '/tmp/\xffdir') "~/bin" /term/$TERM /read/$read_status
)";

struct ShellCase {
    const char* shell;
    const char* start_up_file;  // relative to home
    const char* start_up;
};

const ShellCase SHELLS[] = {
    {"/bin/bash", ".bash_profile", POSIX_START_UP},
    {"/bin/zsh", ".zshrc", POSIX_START_UP},
    {"/bin/dash", ".profile", POSIX_START_UP},
    {"/usr/bin/fish", ".config/fish/config.fish", FISH_START_UP},
};

Dirs probe_with(const TempDir& home, const std::string& shell,
                std::chrono::milliseconds bound = 10s) {
    ScopedEnv env;
    isolate_shell_start_up(env);
    env.set("HOME", home.path().native()).set("SHELL", shell).set("TERM", "xterm-256color");
    return login_path_dirs(bound);
}

TEST(LoginPathDirs, EveryShellGivesItsAbsoluteDirectoriesWithStartUpChatterIgnored) {
    // TERM is "dumb" for the shell whatever the launcher had, and stdin reads end-of-file.
    const Dirs expected = {"/opt/homebrew/bin", "/opt/node/bin",
                           "/usr/bin",          std::string("/tmp/") + std::string(REPLACEMENT) + "dir",
                           "/term/dumb",        "/read/1"};
    for (const auto& c : SHELLS) {
        SCOPED_TRACE(c.shell);
        TempDir home;
        write_file(home / c.start_up_file, c.start_up);
        EXPECT_EQ(probe_with(home, c.shell), expected);
    }
}

TEST(LoginPathDirs, StartUpFilesThatMisbehaveStillGiveWhatLiesBetweenTheFirstTwoMarkers) {
    struct Case {
        const char* name;
        const char* bash_profile;
        Dirs expected;
    };
    const Case cases[] = {
        // The shell's own marker pair is shifted: the first piece ends at the probe's
        // first marker, and what the start-up file put there is taken as the PATH.
        {"prints the marker itself",
         "echo '__ROVU_PATH__/from/start-up:'\nPATH=/usr/bin:/bin\n",
         {"/from/start-up"}},
        {"exits non-zero after printing",
         "PATH=/opt/node/bin:/usr/bin\ntrap 'exit 7' EXIT\n",
         {"/opt/node/bin", "/usr/bin"}},
        {"prints nothing of its own", "PATH=/usr/local/bin:/usr/bin\n",
         {"/usr/local/bin", "/usr/bin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        write_file(home / ".bash_profile", c.bash_profile);
        EXPECT_EQ(probe_with(home, "/bin/bash"), c.expected);
    }
}

TEST(LoginPathDirs, AShellThatFailsAfterPrintingReallyExitsWithItsError) {
    // Guards the case above: the trap must make the shell itself fail, or it proves nothing.
    TempDir home;
    write_file(home / ".bash_profile", "trap 'exit 7' EXIT\n");
    SpawnOptions options;
    options.argv = {"/bin/bash", "-lic", std::string(PATH_PROBE)};
    options.env = environment_with("HOME", home.path().native());
    auto captured = run_captured(options, 10s);
    ASSERT_TRUE(captured);
    EXPECT_TRUE(exited_with(captured->status, 7));
    EXPECT_NE(captured->out.text().find(PATH_MARKER), std::string::npos);
}


TEST(LoginPathDirs, AShellThatHoldsItsOutputOpenIsEndedWithEverythingItStarted) {
    struct Case {
        const char* name;
        const char* profile;  // leaves the pid of what it started in $HOME/left.pid
        Dirs expected;
    };
    const Case cases[] = {
        // The PATH arrives, but a job left behind keeps the output open: the PATH is taken at
        // once and the job is ended, not waited for until the bound.
        {"background job", "PATH=/usr/bin\nsleep 300 & echo $! > \"$HOME/left.pid\"\n",
         Dirs{"/usr/bin"}},
        // The PATH is printed, then the shell waits on a child for ever as it exits.
        {"hangs on exit",
         "PATH=/usr/bin\ntrap 'sleep 300 & echo $! > \"$HOME/left.pid\"; wait' EXIT\n",
         Dirs{"/usr/bin"}},
        // The start-up file never finishes: nothing is printed before the bound.
        {"never prints", "sleep 300 & echo $! > \"$HOME/left.pid\"; wait\n", Dirs{}},
    };
    for (const auto& c : cases) {
        TempDir home;
        write_file(home / ".bash_profile", c.profile);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(probe_with(home, "/bin/bash", c.expected.empty() ? 3s : 60s), c.expected)
            << c.name;
        // Far less than the sleep, and for a printed PATH far less than its bound.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << c.name;
        std::this_thread::sleep_for(200ms);  // a job started after the PATH may still be coming
        const std::string left = read_file(home / "left.pid");
        if (std::string_view(c.name) == "hangs on exit" && left.empty()) continue;
        ASSERT_FALSE(left.empty()) << c.name;
        const auto left_pid = static_cast<pid_t>(std::stol(left));
        EXPECT_TRUE(testing::eventually([&] { return testing::ended(left_pid); }, 2s)) << c.name;
    }
}

TEST(LoginPathDirs, NoUsableShellGivesTheEmptyList) {
    TempDir home;
    write_file(home / ".bash_profile", "PATH=/usr/bin\n");
    write_file(home / "not-a-shell", "just text\n");
    struct Case {
        const char* name;
        std::optional<std::string> shell;
    };
    const Case cases[] = {
        {"unset", std::nullopt},
        {"not UTF-8", std::string("/bin/bash\xFF")},
        {"missing", (home / "no-such-shell").native()},
        {"not executable", (home / "not-a-shell").native()},
        {"not a shell", std::string("/bin/true")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env;
        isolate_shell_start_up(env);
        env.set("HOME", home.path().native());
        if (c.shell) {
            env.set("SHELL", *c.shell);
        } else {
            env.unset("SHELL");
        }
        EXPECT_EQ(login_path_dirs(10s), Dirs{});
    }
}

TEST(LoginPathDirs, OnlyAbsoluteEntriesBetweenTheFirstTwoMarkersAreKept) {
    struct Case {
        std::string output;
        Dirs expected;
    };
    const std::string M(PATH_MARKER);
    const Case cases[] = {
        {"motd\n" + M + "/opt/homebrew/bin::.:bin:/usr/bin" + M + "\n",
         {"/opt/homebrew/bin", "/usr/bin"}},
        // U+00A0 and U+2028 are white space too; "~" entries were never expanded.
        {"\n" + M + "\xC2\xA0/a\xE2\x80\xA8:~/bin:/b:/" + M + "\n", {"/a", "/b", "/"}},
        {"\n" + M + "/only-one-marker\n", {}},
        {"\n" + M + M + "\n", {}},
        {"no markers at all", {}},
        {M + "/first" + M + "/second" + M, {"/first"}},
    };
    for (const auto& c : cases) EXPECT_EQ(path_dirs_from_probe_output(c.output), c.expected) << c.output;
}

}  // namespace
}  // namespace rovu
