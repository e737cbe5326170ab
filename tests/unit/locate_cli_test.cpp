// Where the shipped CLI's entry script is, read from a marker and a folder layout built fresh
// for each case.
#include "launcher/locate_cli.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "shell/headless_app.hpp"

namespace rovu {
namespace {

namespace fs = std::filesystem;

// Pins down how the CLI's entry path is worked out, in three stages: the package name taken from
// marker text, the lookup under a given resource folder, and the lookup that first asks an app for
// that folder. The disk tests build resources/cli, with bundled.json and node_modules inside,
// under a TempDir that is deleted when it leaves scope, so one case can't see another's files.
// Failures are compared by their full message, so a change of wording in the launcher shows up
// here as well as a change of path.
class TempDir {
  public:
    TempDir() {
        // mkdtemp replaces the six X's in place and returns a pointer into the same buffer, so the
        // pattern must be a writable string that lives until path_ has copied it.
        std::string pattern = (fs::temp_directory_path() / "rovu-locate-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    // remove_all deletes a symbolic link itself and does not follow it, so links made by a test
    // cost nothing outside this folder.
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// The parent folders come first because ofstream does not create them. Binary mode keeps bytes
// such as 0xFF and line ends exactly as the case gives them.
void write_file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// The failure message, or a text that no expected message equals.
template <class T>
std::string error_of(const Result<T>& result) {
    return result ? std::string("(succeeded)") : result.error();
}

TEST(MarkerPackageName, IsFoundByTextSearchAfterTheFirstPackage) {
    struct Case {
        std::string_view marker;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {R"({"package":"@rovu/cli","version":"0.9.0"})", "@rovu/cli"},
        {R"({ "package" : "plain" })", "plain"},
        {" \n{\"package\"\t:\n\"spread\"}\n", "spread"},
        // Exactly as written: no escape decoded, no space trimmed; an escaped quote still ends
        // the name.
        {R"({"package":"caf\u00e9","version":"1"})", R"(caf\u00e9)"},
        {R"({"package":"a\"b"})", R"(a\)"},
        {R"({"package":" spaced "})", " spaced "},
        {R"({"package":""})", ""},
        {R"({"name":"x","package":"second"})", "second"},
        // The text after the first "package" ends at the next one.
        {R"({"package":"one","package":"two"})", "one"},
        {R"({"package":"package"})", std::nullopt},
        // Wherever the first "package" stands, the next quoted text is the name.
        {R"({"kind":"package","name":"@rovu/cli"})", "name"},
        {R"({"note":"about \"package","x":"y","package":"real"})", "x"},
        {R"({"note":"about \"package","package":"real"})", std::nullopt},
        {R"({"meta":{"package":"inner"}})", "inner"},
        {R"({"list":["package","x"]})", "x"},
        {R"([{"package":"in an array"}])", "in an array"},
        {R"({"package":["a"]})", "a"},
        // A marker that is not JSON is searched all the same; without a second quote the name
        // runs to the end.
        {R"({"package":"unterminated)", "unterminated"},
        {R"({"package":"a",})", "a"},
        {R"({"package":"a"} trailing)", "a"},
        {R"(package "not quoted" "package" "bare")", "bare"},
        // No quote after it, or no "package" at all.
        {R"({"package":1})", std::nullopt},
        {R"({"package":null})", std::nullopt},
        {R"({"name":"@rovu/cli"})", std::nullopt},
        {R"({"Package":"case counts"})", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(marker_package_name(c.marker), c.name) << c.marker;
}

TEST(LocateCli, FindsTheEntryOrSaysWhatIsWrong) {
    const std::string missing =
        "the bundled Rovu CLI is missing from this app \u2014 reinstall it (looked for ";
    struct Case {
        std::string name;
        std::optional<std::string> marker;  // nothing: no marker file at all
        std::string entry_at;               // relative to node_modules; empty: no entry
        // Relative to the CLI folder when it succeeds, or the message with {cli} for its path.
        Result<std::string> expected;
    };
    const Case cases[] = {
        {"scoped name", R"({"package":"@rovu/cli"})", "@rovu/cli/dist/index.js",
         "node_modules/@rovu/cli/dist/index.js"},
        {"empty name", R"({"package":""})", "dist/index.js", "node_modules/dist/index.js"},
        {"no marker", std::nullopt, "",
         fail("this app carries no CLI marker ({cli}/bundled.json): No such file or directory (os "
              "error 2)")},
        {"marker not UTF-8", "{\"package\":\"\xFF\"}", "",
         fail("this app carries no CLI marker ({cli}/bundled.json): stream did not contain valid "
              "UTF-8")},
        {"no package member", R"({"name":"@rovu/cli"})", "",
         fail("the CLI marker does not name a package")},
        {"empty marker", "", "", fail("the CLI marker does not name a package")},
        {"no quote after package", R"({"package":1})", "",
         fail("the CLI marker does not name a package")},
        {"escaped name", R"({"package":"caf\u00e9"})", R"(caf\u00e9/dist/index.js)",
         R"(node_modules/caf\u00e9/dist/index.js)"},
        {"escaped name, folder spelt decoded", R"({"package":"caf\u00e9"})",
         "caf\u00e9/dist/index.js",
         fail(missing + R"({cli}/node_modules/caf\u00e9/dist/index.js))")},
        {"marker past the size bound", "{\"package\":\"p\"," + std::string(70000, ' ') + "}", "",
         fail("this app carries no CLI marker ({cli}/bundled.json): larger than 65536 bytes, "
              "which no marker is")},
        {"marker that is not JSON", R"({"package":"p")", "p/dist/index.js",
         "node_modules/p/dist/index.js"},
        {"first package inside another value", R"({"about":"package","name":"p"})",
         "p/dist/index.js", fail(missing + "{cli}/node_modules/name/dist/index.js)")},
        {"no entry", R"({"package":"@rovu/cli"})", "",
         fail(missing + "{cli}/node_modules/@rovu/cli/dist/index.js)")},
    };
    for (const auto& c : cases) {
        TempDir resources;
        const fs::path cli = resources.path() / "resources" / "cli";
        fs::create_directories(cli);
        if (c.marker) write_file(cli / "bundled.json", *c.marker);
        if (!c.entry_at.empty()) write_file(cli / "node_modules" / c.entry_at, "// entry\n");
        const auto found = locate_cli_in(resources.path());
        if (c.expected) {
            ASSERT_TRUE(found.has_value()) << c.name << ": " << found.error();
            EXPECT_EQ(*found, cli / *c.expected) << c.name;
        } else {
            std::string message = c.expected.error();
            if (const auto at = message.find("{cli}"); at != std::string::npos)
                message.replace(at, 5, cli.string());
            EXPECT_EQ(error_of(found), message) << c.name;
        }
    }
}

// The three steps reuse one layout and depend on their order: a link to a file, the same link with
// its target gone, then a folder under the same name.
TEST(LocateCli, FollowsLinksAndTakesAnyKindOfPath) {
    TempDir resources;
    const fs::path cli = resources.path() / "resources" / "cli";
    const fs::path dist = cli / "node_modules" / "pkg" / "dist";
    write_file(cli / "bundled.json", R"({"package":"pkg"})");
    fs::create_directories(dist);
    write_file(resources.path() / "real.js", "// entry\n");

    fs::create_symlink(resources.path() / "real.js", dist / "index.js");
    // The path returned is the link's own, not that of real.js. A failure turns into an empty path
    // here, which can't equal the expected one.
    EXPECT_EQ(locate_cli_in(resources.path()).value_or(""), dist / "index.js");

    // The link is still there but now dangles, and that counts as a missing entry.
    fs::remove(resources.path() / "real.js");
    EXPECT_EQ(error_of(locate_cli_in(resources.path())),
              "the bundled Rovu CLI is missing from this app \u2014 reinstall it (looked for " +
                  (dist / "index.js").string() + ")");

    // Removes the link itself, which frees the name for the folder made next. The lookup accepts
    // that folder: it asks whether something exists there, not what kind it is.
    fs::remove(dist / "index.js");
    fs::create_directory(dist / "index.js");
    EXPECT_EQ(locate_cli_in(resources.path()).value_or(""), dist / "index.js");
}

TEST(LocateCli, AsksTheShellForTheResourceDirectory) {
    TempDir resources;
    write_file(resources.path() / "resources/cli/bundled.json", R"({"package":"p"})");
    write_file(resources.path() / "resources/cli/node_modules/p/dist/index.js", "");
    // Leaked: the task runtime's idle workers outlive its destructor and still touch it.
    HeadlessApp& app = *new HeadlessApp({}, resources.path());
    // Expected in canonical form, with links in the temporary folder's own path resolved. The
    // entry file is empty, so its content plays no part.
    EXPECT_EQ(locate_cli(app).value_or(""),
              fs::canonical(resources.path()) / "resources/cli/node_modules/p/dist/index.js");

    HeadlessApp& nowhere = *new HeadlessApp({}, resources.path() / "gone");
    const auto failed = locate_cli(nowhere);
    ASSERT_FALSE(failed.has_value());
    // The shell's own error must come through unchanged, with no CLI wording around it.
    EXPECT_EQ(failed.error(), nowhere.resource_dir().error());
}

}  // namespace
}  // namespace rovu
