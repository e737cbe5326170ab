// What the page gets from node_status: the four shapes, from real searches in throw-away
// homes, and once through rovu-doctor exactly as a user would run it.
#include "discovery/node_status.hpp"

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/byte_path.hpp"
#include "base/child_process.hpp"
#include "discovery/check_node.hpp"
#include "discovery/find_node.hpp"
#include "discovery/login_path_dirs.hpp"
#include "discovery/node_candidates.hpp"
#include "shell/headless_app.hpp"
#include "tests/unit/discovery_support.hpp"

// Compares the exact JSON that node_status gives, at three depths: with a ready-made search
// result, with a real search over fake nodes in a temporary home, and with rovu-doctor run as a
// child process. The in-process cases go through status_text, which passes a search function on
// and writes the answer as compact text, so member order and spacing count too. The real searches
// read HOME, SHELL and PATH when they run, so the environment has to be set up before the status
// is asked for. The doctor cases instead build a complete environment for the child and leave this
// process's own alone.
extern char** environ;

namespace rovu {
namespace {

using namespace rovu::testing;
using namespace std::chrono_literals;

// The search is handed over as a function, not as a result, so that a search which throws can be
// tested the same way as one that returns.
std::string status_text(std::function<NodeSearch()> search) {
    HeadlessApp app;
    return to_compact_json(node_status_with(app, std::move(search)));
}

// Quotes and escapes the text, so a path or a report of several lines can be spliced into an
// expected object as a value; a line break becomes a backslash and an n.
std::string json_text(const std::string& text) {
    return Json(text).dump();
}

TEST(NodeStatus, EachOutcomeOfTheSearchHasItsOwnShapeWithMembersInByteOrder) {
    TempDir home;
    const std::string h = home.path().native();
    struct Case {
        const char* name;
        NodeSearch search;
        std::string expected;
    };
    // With HOME at /h, both /h/.rovu/node/bin/node and /h//.rovu/./node/bin/node must answer
    // "rovu" without a path member, so the match can't be on the raw text. Other finds are
    // "system" and carry their path, in which the single byte 0xFF becomes one replacement
    // character.
    const Case cases[] = {
        {"the installed runtime", fs::path(h + "/.rovu/node/bin/node"),
         R"({"have":true,"where":"rovu"})"},
        {"the installed runtime reached another way", fs::path(h + "//.rovu/./node/bin/node"),
         R"({"have":true,"where":"rovu"})"},
        {"the bare name", fs::path("node"), R"({"have":true,"path":"node","where":"system"})"},
        {"a path that is not UTF-8", fs::path("/opt/\xFF/node"),
         R"({"have":true,"path":"/opt/)" + std::string(REPLACEMENT) +
             R"(/node","where":"system"})"},
        {"nothing found", unexpected(std::string("/a/node \u2192 v16, too old\n/b/node \u2192 x")),
         R"({"have":false,"into":)" + json_text(h + "/.rovu/node") + R"(,"tried":)" +
             json_text("/a/node \u2192 v16, too old\n/b/node \u2192 x") + "}"},
    };
    // Must be in place before the loop: the first two cases are "rovu" only because their paths
    // lie where this HOME puts the installed runtime.
    ScopedEnv env;
    env.set("HOME", h);
    for (const auto& c : cases) {
        EXPECT_EQ(status_text([&] { return c.search; }), c.expected) << c.name;
    }
}

TEST(NodeStatus, ASearchThatPanicsIsAnsweredWithTheRuntimesOwnWords) {
    const std::string text =
        status_text([]() -> NodeSearch { throw std::runtime_error("search blew up"); });
    // The task number differs from run to run, hence the pattern. In this shape "tried" is an
    // array and there is no "into", unlike a search that ends normally without a node.
    const std::regex shape(
        R"(\{"have":false,"tried":\["task [0-9]+ panicked with message \\"search blew up\\""\]\})");
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
}

// find_node without the machine's own system directories, which hold a real node on
// machines like this one; everything else (HOME, the login shell, the version managers,
// the installed runtime) is read from the environment as find_node reads it.
NodeSearch search_this_home() {
    // The empty list takes the place of the system directories. HOME and SHELL are read when this
    // function is called, not when it is passed to status_text.
    return search_node_candidates(node_candidates(home_dir(), login_path_dirs(), {}),
                                  installed_node_path(), 10s);
}

TEST(NodeStatus, RealSearchesInAThrowAwayHome) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> nodes;  // home-relative dir, body
        // Joined with colons and written to .bash_profile as PATH; empty leaves the login shell
        // with no directories to offer.
        std::string login_path;                                  // home-relative dirs
        std::string expected;                                    // "{home}" stands for home
    };
    // An installed runtime that is present but rejected gives two lines, such as "v16, too old"
    // and then "will not run"; an absent one gives the single line "not there yet". In byte order
    // v22.9.0 sorts below v4.9.1, as '2' comes before '4', so the three greatest nvm names are v9,
    // v8 and v6. The fnm folder v20.0.0 is reported as v16 because the verdict follows what node
    // prints, not the folder's name. The \n in these raw literals is the JSON escape, not a line
    // break.
    const Case cases[] = {
        {"nothing anywhere",
         {},
         "",
         R"({"have":false,"into":"{home}/.rovu/node","tried":"{home}/.rovu/node/bin/node )"
         "\u2192"
         R"( not there yet"})"},
        // An installed runtime that does not run is reported, and the page installs.
        {"only the installed runtime, too old",
         {{".rovu/node/bin", "echo v16.0.0"}},
         "",
         R"({"have":false,"into":"{home}/.rovu/node","tried":")"
         R"({home}/.rovu/node/bin/node → v16, too old\n)"
         R"({home}/.rovu/node/bin/node → will not run"})"},
        {"only the installed runtime, cut short",
         {{".rovu/node/bin", "kill -SEGV $$"}},
         "",
         R"({"have":false,"into":"{home}/.rovu/node","tried":")"
         R"({home}/.rovu/node/bin/node → answered \n)"
         R"({home}/.rovu/node/bin/node → will not run"})"},
        {"the installed runtime first on the login PATH",
         {{".rovu/node/bin", "echo v22.23.2"}, {"tools", "echo v21.0.0"}},
         "{home}/.rovu/node/bin/:{home}/tools",
         R"({"have":true,"where":"rovu"})"},
        {"an old login node, then nvm",
         {{"old", "echo v16.20.2"}, {".nvm/versions/node/v20.11.0/bin", "echo v20.11.0"}},
         "{home}/old",
         R"({"have":true,"path":"{home}/.nvm/versions/node/v20.11.0/bin/node","where":"system"})"},
        // Only the three greatest names in byte order are tried, v22.9.0 not among them; a
        // plain file among fnm's entries ("node" itself here) counts and cannot hold node.
        {"version managers with nothing new enough",
         {{".nvm/versions/node/v4.9.1/bin", "echo v4.9.1"},
          {".nvm/versions/node/v6.17.1/bin", "echo v6.17.1"},
          {".nvm/versions/node/v8.17.0/bin", "echo v8.17.0"},
          {".nvm/versions/node/v9.11.2/bin", "echo v9.11.2"},
          {".nvm/versions/node/v22.9.0/bin", "echo v22.9.0"},
          {".fnm/node-versions/v20.0.0/bin", "echo v16.0.0"},
          {".fnm/node-versions", "echo not reached"}},
         "",
         R"({"have":false,"into":"{home}/.rovu/node","tried":")"
         R"({home}/.nvm/versions/node/v9.11.2/bin/node → v9, too old\n)"
         R"({home}/.nvm/versions/node/v8.17.0/bin/node → v8, too old\n)"
         R"({home}/.nvm/versions/node/v6.17.1/bin/node → v6, too old\n)"
         R"({home}/.fnm/node-versions/v20.0.0/bin/node → v16, too old\n)"
         R"({home}/.fnm/node-versions/node/bin/node → not a directory\n)"
         R"({home}/.fnm/node-versions/node/installation/bin/node → not a directory\n)"
         R"({home}/.rovu/node/bin/node → not there yet"})"},
        {"fnm's installation folder",
         {{".local/share/fnm/node-versions/v22.3.0/installation/bin", "echo v22.3.0"}},
         "",
         R"({"have":true,"path":"{home}/.local/share/fnm/node-versions/v22.3.0/installation/bin/node","where":"system"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home, scratch;
        // Fills in each "{home}", six characters long, searching from the start again until none
        // is left. That ends because the temporary home's path does not contain the placeholder
        // itself.
        const auto with_home = [&](std::string text) {
            for (std::size_t at; (at = text.find("{home}")) != std::string::npos;)
                text.replace(at, 6, home.path().native());
            return text;
        };
        for (const auto& [dir, body] : c.nodes) write_fake_node(home / dir / "node", body);
        write_file(home / ".bash_profile", "PATH=" + with_home(c.login_path) + "\n");
        ScopedEnv env;
        isolate_shell_start_up(env);
        // PATH must hold no node: one found there would answer by its bare name, and the cases
        // that expect "have":false would fail on machines with node installed.
        env.set("HOME", home.path().native())
            .set("SHELL", "/bin/bash")
            .set("PATH", path_without_node(scratch));
        EXPECT_EQ(status_text(search_this_home), with_home(c.expected));
    }
}

TEST(NodeStatus, WithoutHomeTheUsersPasswdHomeIsUsed) {
    const passwd* entry = ::getpwuid(::getuid());
    // The account may have no passwd record, or one without a home, and then there is nothing to
    // fall back on.
    if (!entry || !entry->pw_dir || !*entry->pw_dir) GTEST_SKIP() << "no passwd home here";
    const fs::path expected = fs::path(entry->pw_dir) / ".rovu/node/bin/node";
    // An empty HOME has to behave like an unset one; taken literally it would give a path relative
    // to the working directory.
    for (const bool empty : {false, true}) {
        ScopedEnv env;
        if (empty) {
            env.set("HOME", "");
        } else {
            env.unset("HOME");
        }
        EXPECT_EQ(installed_node_path(), expected);
        EXPECT_EQ(home_dir(), fs::path(entry->pw_dir));
    }
}

struct DoctorRun {
    // Stays -1 when the doctor could not be run or did not exit by itself, so it can't be mistaken
    // for an exit status, which is 0 to 255.
    int status = -1;
    std::string out, err;
};

// rovu-doctor node_status with the launcher's environment but HOME, SHELL and PATH as given,
// and nothing that would point the shells at start-up files outside that home.
DoctorRun run_doctor(const fs::path& home, const std::string& shell, const std::string& path) {
    std::vector<std::string> env;
    // Dropped from the inherited list before the new values are added, since with two entries of
    // one name it is up to the reader which counts. HOME, SHELL and PATH come back below; the
    // others stay out.
    const std::vector<std::string> replaced = {
        "HOME", "SHELL", "PATH", "ZDOTDIR", "ENV", "BASH_ENV", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    // environ ends with a null pointer. An entry without '=' is taken whole as its name, because
    // substr then gets npos as its length.
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (std::find(replaced.begin(), replaced.end(), name) == replaced.end())
            env.push_back(text);
    }
    env.push_back("HOME=" + home.native());
    env.push_back("SHELL=" + shell);
    env.push_back("PATH=" + path);
    SpawnOptions options;
    options.argv = {ROVU_BIN_DIR "/rovu-doctor", "node_status"};
    options.env = env;
    auto captured = run_captured(options, 60s);
    if (!captured) return {};
    // The exit status has a meaning only after a normal exit; death by a signal is reported as -1.
    return {WIFEXITED(captured->status) ? WEXITSTATUS(captured->status) : -1, captured->out.text(),
            captured->err.text()};
}

TEST(NodeStatusThroughDoctor, AnOldNodeAheadOfAGoodOneIsPassedOverWithoutAnyDownload) {
    TempDir home, scratch;
    const fs::path old = write_fake_node(scratch / "old/node", "echo v16.20.2");
    const fs::path good = write_fake_node(scratch / "good/node", "echo v22.9.0");
    // The old node's folder stands first, so the search must reject v16.20.2 and go on to v22.9.0
    // in the next one.
    write_file(home / ".zshrc", "path=(" + old.parent_path().native() + " " +
                                    good.parent_path().native() + " $path)\n");
    const DoctorRun run = run_doctor(home.path(), "/bin/zsh", path_without_node(scratch));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, R"({"ok":{"have":true,"path":)" + json_text(good.native()) +
                           R"(,"where":"system"}})"
                           "\n");
    // The folder an install would go into was not even created.
    EXPECT_FALSE(fs::exists(home / ".rovu"));
}

TEST(NodeStatusThroughDoctor, TheMachinesNodeIsFoundByTheBareNameOnTheLaunchersPath) {
    if (!check_node("/usr/bin/node")) GTEST_SKIP() << "no usable /usr/bin/node here";
    TempDir home;
    // The login shell contributes only /nowhere, which leaves the /usr/bin given as the launcher's
    // PATH. The answer keeps the bare name "node" and does not spell out /usr/bin/node.
    write_file(home / ".bash_profile", "PATH=/nowhere\n");
    const DoctorRun run = run_doctor(home.path(), "/bin/bash", "/usr/bin");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, R"({"ok":{"have":true,"path":"node","where":"system"}})"
                       "\n");
}

TEST(NodeStatusThroughDoctor, WithNoNodeOnEitherPathTheSystemDirectoriesDecide) {
    TempDir home, scratch;
    write_file(home / ".config/fish/config.fish", "set -gx PATH /nowhere\n");
    std::optional<fs::path> first_system_node;
    // Goes through the directories in the list's own order and stops at the first node, since that
    // is the one the search is expected to report.
    for (const auto& dir : SYSTEM_NODE_DIRS) {
        if (fs::exists(dir / "node")) {
            first_system_node = dir / "node";
            break;
        }
    }
    // If the first node there is unusable, the search would pass over it and the answer would
    // depend on what else the machine holds, so no fixed expectation is possible.
    if (first_system_node && !check_node(*first_system_node))
        GTEST_SKIP() << *first_system_node << " is not a usable node";
    // Two outcomes are right, depending on the machine: its first system node, or a report whose
    // one line is the installed runtime that is "not there yet".
    const std::string expected =
        first_system_node
            ? R"({"ok":{"have":true,"path":)" + json_text(first_system_node->native()) +
                  R"(,"where":"system"}})"
            : R"({"ok":{"have":false,"into":)" + json_text(home.path().native() + "/.rovu/node") +
                  R"(,"tried":)" +
                  json_text(home.path().native() + "/.rovu/node/bin/node \u2192 not there yet") +
                  "}}";
    const DoctorRun run = run_doctor(home.path(), "/usr/bin/fish", path_without_node(scratch));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected + "\n");
}

}  // namespace
}  // namespace rovu
