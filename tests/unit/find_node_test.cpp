// Where find_node looks, how it judges each candidate's answer, and what check_node accepts;
// every candidate is a real executable started the way the launcher starts it.
#include "discovery/find_node.hpp"

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "discovery/check_node.hpp"
#include "discovery/node_candidates.hpp"
#include "tests/unit/discovery_support.hpp"

namespace rovu {
namespace {

using namespace rovu::testing;
using namespace std::chrono_literals;
using Paths = std::vector<fs::path>;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::string line(const fs::path& path, const std::string& reason) {
    return path.native() + std::string(ARROW) + reason;
}

TEST(NodeMajorVersion, ReadsTheNumberBeforeTheFirstDot) {
    struct Case {
        const char* answer;
        std::optional<std::uint32_t> major;
    };
    const Case cases[] = {
        {"v16.20.2", 16},
        {"v22.3.0", 22},
        {"22", 22},
        {"vv18.1", 18},
        {"+20.1.0", 20},
        {"018.0", 18},
        {"4294967295", 4294967295u},
        {"V22.0.0", {}},
        {"", {}},
        {"v", {}},
        {".18", {}},
        {"v-1.0", {}},
        {"v 18.0", {}},
        {"++20", {}},
        {"4294967296", {}},
        {"v22-rc.1", {}},
        {"hello\nworld", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(node_major_version(c.answer), c.major) << c.answer;
}

TEST(NodeCandidates, ComeInSearchOrderWithDuplicatesByComponentsRemoved) {
    TempDir home;
    const fs::path h = home.path();
    for (const char* v : {"v4.9.1", "v6.17.1", "v8.17.0", "v9.11.2", "v22.9.0"})
        fs::create_directories(h / ".nvm/versions/node" / v);
    fs::create_directories(h / ".local/share/fnm/node-versions/v22.3.0");
    // Entries are not filtered: a hidden entry and a plain file count like versions.
    fs::create_directories(h / ".fnm/node-versions/v20.0.0");
    fs::create_directories(h / ".fnm/node-versions/.hidden");
    write_file(h / ".fnm/node-versions/notes.txt", "");
    // A root that is a plain file cannot be listed and adds nothing.
    write_file(h / "Library/Application Support/fnm/node-versions", "");

    const std::vector<std::string> login = {"/usr/local/bin/", "/opt/a", "/opt/./a//",
                                            (h / ".rovu/node/bin").native()};
    const Paths expected = {
        "node",
        "/usr/local/bin/node",
        "/opt/a/node",
        h / ".rovu/node/bin/node",
        "/opt/homebrew/bin/node",
        "/opt/local/bin/node",
        "/usr/bin/node",
        "/snap/bin/node",
        h / ".volta/bin/node",
        h / ".asdf/shims/node",
        h / ".bun/bin/node",
        h / ".local/bin/node",
        h / ".local/share/pnpm/node",
        h / "Library/pnpm/node",
        h / "n/bin/node",
        h / ".n/bin/node",
        h / "bin/node",
        // Byte order of names: v9.11.2 is the greatest, v22.9.0 is not among the three.
        h / ".nvm/versions/node/v9.11.2/bin/node",
        h / ".nvm/versions/node/v9.11.2/installation/bin/node",
        h / ".nvm/versions/node/v8.17.0/bin/node",
        h / ".nvm/versions/node/v8.17.0/installation/bin/node",
        h / ".nvm/versions/node/v6.17.1/bin/node",
        h / ".nvm/versions/node/v6.17.1/installation/bin/node",
        h / ".local/share/fnm/node-versions/v22.3.0/bin/node",
        h / ".local/share/fnm/node-versions/v22.3.0/installation/bin/node",
        h / ".fnm/node-versions/v20.0.0/bin/node",
        h / ".fnm/node-versions/v20.0.0/installation/bin/node",
        h / ".fnm/node-versions/notes.txt/bin/node",
        h / ".fnm/node-versions/notes.txt/installation/bin/node",
        h / ".fnm/node-versions/.hidden/bin/node",
        h / ".fnm/node-versions/.hidden/installation/bin/node",
    };
    EXPECT_EQ(node_candidates(h, login), expected);
}

TEST(NodeCandidates, WithoutAHomeNothingPerUserIsLookedAt) {
    // Relative candidates would depend on whatever the working directory happens to be.
    EXPECT_EQ(node_candidates(fs::path(), {"/opt/a"}, {}), (Paths{"node", "/opt/a/node"}));
}

// A folder of executables standing in for node, one per answer a case needs.
class FakeNodes {
  public:
    fs::path add(const std::string& name, const std::string& body) {
        return write_fake_node(dir_ / name / "node", body);
    }
    fs::path path(const std::string& relative) const { return dir_ / relative; }
    const fs::path& root() const { return dir_.path(); }

  private:
    TempDir dir_;
};

TEST(SearchNodeCandidates, ReportsEveryUnusableCandidateButMissingOnesInTheirOwnWords) {
    FakeNodes fakes;
    fs::create_directories(fakes.path("a-directory/node"));
    write_file(fakes.path("plain-file"), "");
    write_file(fakes.path("not-executable/node"), "#!/bin/sh\necho v22.1.0\n");
    const std::string odd_name = "bad-\xFF-name";
    fs::create_directories(fakes.path(odd_name + "/node"));
    const Paths candidates = {
        "node",  // not on the launcher's PATH in this test
        fakes.path("missing/node"),
        fakes.path("a-directory/node"),
        fakes.path("plain-file/node"),
        fakes.path("not-executable/node"),
        fakes.add("old", "echo v16.20.2"),
        fakes.add("silent", "exit 0"),
        fakes.add("upper-case", "echo V22.0.0"),
        fakes.add("chatty", "echo hello; echo world"),
        fakes.add("stuck", "/bin/sleep 120"),
        fakes.path(odd_name + "/node"),
    };
    const fs::path installed = fakes.path("home/.rovu/node/bin/node");
    const std::string shown_odd =
        (fakes.root() / ("bad-" + std::string(REPLACEMENT) + "-name") / "node").native();

    TempDir scratch;
    ScopedEnv env;
    env.set("PATH", path_without_node(scratch));
    // Long enough for any answer on a busy machine, far shorter than the stuck one's sleep.
    const auto started = std::chrono::steady_clock::now();
    const NodeSearch search = search_node_candidates(candidates, installed, 3s);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);

    ASSERT_FALSE(search);
    EXPECT_EQ(lines_of(search.error()),
              (std::vector<std::string>{
                  line(fakes.path("a-directory/node"), "permission denied"),
                  line(fakes.path("plain-file/node"), "not a directory"),
                  line(fakes.path("not-executable/node"), "permission denied"),
                  line(fakes.path("old/node"), "v16, too old"),
                  line(fakes.path("silent/node"), "answered "),
                  line(fakes.path("upper-case/node"), "answered V22.0.0"),
                  line(fakes.path("chatty/node"), "answered hello"),
                  "world",
                  line(fakes.path("stuck/node"), "timed out"),
                  line(shown_odd, "permission denied"),
                  line(installed, "not there yet"),
              }));
    EXPECT_FALSE(search.error().ends_with("\n"));
}

TEST(SearchNodeCandidates, TakesTheFirstGoodAnswerAndStartsNothingAfterIt) {
    struct Case {
        const char* name;
        std::vector<std::string> bodies;  // one fake per body, tried in this order
        std::size_t found;                // index of the fake that wins
    };
    const Case cases[] = {
        {"too old, then a version that exits with an error",
         {"echo v16.20.2", "echo v22.3.0; exit 1", "echo v23.0.0"},
         1},
        {"a bare major number", {"echo 22", "echo v22.0.0"}, 0},
        {"white space around the answer", {"printf '\\n  v18.0.0 \\r\\n'"}, 0},
        {"an answer on stderr does not count", {"echo v22.0.0 >&2", "echo v20.0.0"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNodes fakes;
        TempDir scratch;
        Paths candidates;
        for (std::size_t i = 0; i < c.bodies.size(); ++i)
            candidates.push_back(fakes.add("n" + std::to_string(i), c.bodies[i]));
        ScopedEnv env;
        env.set(RUN_LOG_VARIABLE, (scratch / "runs").native());
        const NodeSearch search = search_node_candidates(candidates, scratch / "none", 10s);
        ASSERT_TRUE(search) << search.error();
        EXPECT_EQ(*search, candidates[c.found]);
        std::string started;
        for (std::size_t i = 0; i <= c.found; ++i) started += candidates[i].native() + "\n";
        EXPECT_EQ(read_file(scratch / "runs"), started);
    }
}

TEST(SearchNodeCandidates, AnInstalledRuntimeThatDoesNotQualifyIsNoAnswer) {
    // A runtime cut short by a full disk or a killed unpack exists and does not run; taking
    // it would keep the page from ever installing again.
    struct Case {
        const char* name;
        const char* body;
        std::string own_line;  // its line from being tried in the list
    };
    const Case cases[] = {
        {"too old", "echo v16.0.0", "v16, too old"},
        {"crashes", "kill -SEGV $$", "answered "},
        {"prints nothing", "exit 0", "answered "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNodes fakes;
        const fs::path installed = fakes.add("home/.rovu/node/bin", c.body);
        const fs::path other = fakes.add("other", "echo v12.0.0");
        const NodeSearch search = search_node_candidates({installed, other}, installed, 10s);
        ASSERT_FALSE(search) << *search;
        EXPECT_EQ(
            lines_of(search.error()),
            (std::vector<std::string>{line(installed, c.own_line), line(other, "v12, too old"),
                                      line(installed, "will not run")}));
    }
}

TEST(SearchNodeCandidates, WithoutAHomeTheLastLineSaysSo) {
    FakeNodes fakes;
    const fs::path other = fakes.add("other", "echo v12.0.0");
    const NodeSearch search = search_node_candidates({other}, fs::path(), 10s);
    ASSERT_FALSE(search);
    EXPECT_EQ(lines_of(search.error()),
              (std::vector<std::string>{line(other, "v12, too old"),
                                        "~/.rovu/node/bin/node" + std::string(ARROW) +
                                            "no home folder: " + std::string(NO_HOME_REASON)}));
}

TEST(CheckNode, AcceptsOnlyAnExistingRuntimeThatExitsCleanlyWithVersion18OrMore) {
    FakeNodes fakes;
    struct Case {
        fs::path path;
        bool usable;
        std::chrono::milliseconds bound = 10s;
    };
    fs::create_directories(fakes.path("a-directory/node"));
    fs::create_symlink(fakes.add("good", "echo v18.0.0"), fakes.path("link-to-good"));
    fs::create_symlink(fakes.path("nowhere"), fakes.path("dangling"));
    const Case cases[] = {
        {fakes.path("good/node"), true},
        {fakes.path("link-to-good"), true},
        {fakes.add("bare-major", "echo 22"), true},
        {fakes.add("fails", "echo v22.3.0; exit 1"), false},
        {fakes.add("old", "echo v17.9.9"), false},
        {fakes.add("upper-case", "echo V22.0.0"), false},
        {fakes.add("silent", "exit 0"), false},
        {fakes.add("killed", "echo v22.0.0; kill -9 $$"), false},
        {fakes.add("stuck", "echo v22.0.0; /bin/sleep 120"), false, 300ms},
        {fakes.path("a-directory/node"), false},
        {fakes.path("dangling"), false},
        {fakes.path("missing/node"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(check_node(c.path, c.bound), c.usable) << c.path;
}

TEST(CheckNode, AcceptsTheMachinesOwnNode) {
    if (!fs::exists("/usr/bin/node")) GTEST_SKIP() << "no /usr/bin/node on this machine";
    EXPECT_TRUE(check_node("/usr/bin/node"));
}

TEST(FindNode, PassesOverAnOldNodeOnTheLoginPathForAGoodOneWithoutTryingAnyTwice) {
    TempDir home, scratch;
    FakeNodes fakes;
    const fs::path old = fakes.add("old", "echo v16.20.2");
    const fs::path good = fakes.add("good", "echo v22.9.0");
    // The old one's directory is listed twice, once with a trailing slash.
    write_file(home / ".bash_profile", "PATH=" + old.parent_path().native() +
                                           "/:" + old.parent_path().native() + ":" +
                                           good.parent_path().native() + ":/usr/bin\n");
    ScopedEnv env;
    isolate_shell_start_up(env);
    env.set("HOME", home.path().native())
        .set("SHELL", "/bin/bash")
        .set("PATH", path_without_node(scratch))
        .set(RUN_LOG_VARIABLE, (scratch / "runs").native());
    const NodeSearch search = find_node();
    ASSERT_TRUE(search) << search.error();
    EXPECT_EQ(*search, good);
    EXPECT_EQ(read_file(scratch / "runs"), old.native() + "\n" + good.native() + "\n");
}

TEST(FindNode, WithoutAnythingOnTheLoginPathTheSystemDirectoriesAreSearched) {
    // On machines like this one the fixed directories hold a real node: the search must
    // reach it even when the login shell is missing and HOME is unset.
    if (!fs::exists("/usr/bin/node") || fs::exists("/usr/local/bin/node") ||
        fs::exists("/opt/homebrew/bin/node") || fs::exists("/opt/local/bin/node"))
        GTEST_SKIP() << "needs /usr/bin/node as the first system node";
    TempDir scratch;
    ScopedEnv env;
    env.unset("HOME").unset("SHELL").set("PATH", path_without_node(scratch));
    const NodeSearch search = find_node();
    ASSERT_TRUE(search) << search.error();
    EXPECT_EQ(*search, "/usr/bin/node");
}

}  // namespace
}  // namespace rovu
