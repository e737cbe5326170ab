// The pinned release's names, the quoting rule, size parsing and plan files.
#include <gtest/gtest.h>

#include "fixtures/installer/installer_fixture.hpp"
#include "installer/install_plan.hpp"
#include "installer/node_release.hpp"
#include "installer/probes.hpp"
#include "installer/shell_command.hpp"

namespace rovu {
namespace {

using namespace installer_test;

TEST(PinnedRelease, TheBuildNamesThePlatformTheCompilerTargets) {
    // The shell tests and the fixtures take the platform from the build system; the installer
    // from the compiler. A cross-build whose two disagree would test another platform's names.
    EXPECT_EQ(THIS_OS, std::string_view(ROVU_NODE_OS));
    EXPECT_EQ(THIS_ARCH, std::string_view(ROVU_NODE_ARCH));
    // The lookup gives a testable result, so a platform outside the pinned list stops the test
    // here with its name, before the archive name is compared.
    const auto build = pinned_build(pinned_plan().builds, THIS_OS, THIS_ARCH);
    ASSERT_TRUE(build) << THIS_PLATFORM << " has no pinned build";
    EXPECT_EQ(ARCHIVE, "node-v22.23.2-" + THIS_PLATFORM + ".tar.xz");
}

// Sources are compared by index, so their order is part of what is pinned: reordering the list
// fails the test even when the same five addresses remain.
TEST(PinnedRelease, PlanCarriesTheFourBuildsAndFiveHttpsSourcesInOrder) {
    const InstallPlan plan = pinned_plan();
    EXPECT_EQ(plan.version, "v22.23.2");
    ASSERT_EQ(plan.builds.size(), 4u);
    const auto mac_arm = pinned_build(plan.builds, "darwin", "arm64");
    // A fatal check, because the next line dereferences the result.
    ASSERT_TRUE(mac_arm);
    EXPECT_EQ(mac_arm->sha256, "5eff7a9011895aae3f29d06f167b84a62b028a591370c7cafb59103559fd26e1");
    const auto linux_x64 = pinned_build(plan.builds, "linux", "x64");
    ASSERT_TRUE(linux_x64);
    EXPECT_EQ(linux_x64->sha256,
              "d60acfe00a2932254bb0ad20e01b0d74397a0875595de719654b214f4b03f307");
    EXPECT_FALSE(pinned_build(plan.builds, "Linux", "x64"));  // exact, case-sensitive
    EXPECT_FALSE(pinned_build(plan.builds, "linux", "riscv64"));

    // This has to be fatal too: the loop below indexes the five-entry paths array by the number of
    // sources.
    ASSERT_EQ(plan.sources.size(), 5u);
    EXPECT_EQ(plan.sources[0], "https://nodejs.org/dist");
    const char* paths[] = {"/dist", "/binaries/node", "/nodejs-release", "/node",
                           "/nodejs-release"};
    for (std::size_t i = 0; i < plan.sources.size(); ++i) {
        const std::string& base = plan.sources[i];
        EXPECT_TRUE(base.starts_with("https://")) << base;
        EXPECT_TRUE(base.ends_with(paths[i])) << base;
        EXPECT_EQ(base.find('/', 8), base.size() - std::string_view(paths[i]).size()) << base;
    }
}

TEST(PinnedRelease, NamesUrlsAndLabels) {
    EXPECT_EQ(archive_name("v22.23.2", "darwin", "arm64"), "node-v22.23.2-darwin-arm64.tar.xz");
    EXPECT_EQ(
        download_url("https://nodejs.org/dist", "v22.23.2", "node-v22.23.2-darwin-arm64.tar.xz"),
        "https://nodejs.org/dist/v22.23.2/node-v22.23.2-darwin-arm64.tar.xz");
    struct Case {
        const char* base;
        const char* label;
    };
    // The label is the third field between slashes: "https:", an empty field, then the host, with
    // a port kept if there is one. Text with fewer fields comes back whole.
    const Case cases[] = {
        {"https://nodejs.org/dist", "nodejs.org"},
        {"https://mirrors.ustc.edu.cn/node", "mirrors.ustc.edu.cn"},
        {"http://127.0.0.1:8080/ok", "127.0.0.1:8080"},
        {"https://host.example", "host.example"},
        {"no-slashes-at-all", "no-slashes-at-all"},  // fewer than three fields
        {"a/b", "a/b"},
    };
    for (const auto& c : cases) EXPECT_EQ(source_label(c.base), c.label) << c.base;
    EXPECT_EQ(url_host("https://nodejs.org/dist/v22.23.2/x.tar.xz"), "nodejs.org");
    // Unlike source_label, which hands "a/b" back unchanged, url_host yields no value when there
    // is no host to find.
    EXPECT_FALSE(url_host("a/b"));
}

// shell_quoted escapes the value but does not add the outer quotes, so the caller must write them
// around it, as the command below does.
TEST(ShellQuoting, EveryValueReachesTheCommandAsOneWord) {
    const std::string values[] = {"plain",  "/home/o'brien/.rovu/tmp/x.tar.xz",  "''",
                                  "a b  c", "$(touch /tmp/never) `x` $HOME ; |", "'\\''"};
    for (const std::string& value : values) {
        // printf reuses its format when it gets more words than placeholders, so a split value
        // shows up in the output. If "a b  c" arrived as three words, the result would be
        // "a|bc|end" instead of "a b  c|end".
        auto echoed = run_shell("printf '%s|%s' '" + shell_quoted(value) + "' end");
        ASSERT_TRUE(echoed) << echoed.error();
        EXPECT_EQ(*echoed, value + "|end");
    }
}

// Zero doubles as the answer for text that is not a size, so a caller cannot tell it from an
// announced 0. A leading plus is accepted, a minus is not, and "12 34" is refused whole rather
// than read as 12. The largest 64-bit value passes; one more gives 0 instead of being clamped to
// the maximum.
TEST(AnnouncedSize, OnlyPlainDecimalsWithoutOverflowCount) {
    struct Case {
        const char* text;
        std::uint64_t size;
    };
    const Case cases[] = {
        {"25083904", 25083904},
        {"+17", 17},
        {"0", 0},
        {"", 0},
        {"+", 0},
        {"-5", 0},
        {"1e+20", 0},
        {"12 34", 0},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_announced_size(c.text), c.size) << c.text;
}

TEST(InstallPlanFile, BadFilesAreRefusedWithTheirReason) {
    TempDir dir;
    const std::string good_sum(64, 'a');
    struct Case {
        const char* name;
        std::string text;
        const char* says;
    };
    // Two rows differ only in length. The 5000-character source fits within 64 KiB, so the file is
    // parsed and the URL itself is refused; the 200000-character one exceeds 65536 bytes and is
    // refused for its size.
    const Case cases[] = {
        {"missing.json", "", "No such file or directory (os error 2)"},
        {"garbage.json", "{not json", "is not valid JSON"},
        {"array.json", "[]", "must be a JSON object"},
        {"version.json",
         R"({"version":"../../etc","sources":["http://127.0.0.1:1/d"],"builds":[]})",
         "\"version\" must look like v22.23.2"},
        {"option.json", R"({"version":"v1.2.3","sources":["-K/etc/passwd"],"builds":[]})",
         "each of \"sources\" must be an http:// or https:// URL"},
        {"slash.json", R"({"version":"v1.2.3","sources":["http://h/d/"],"builds":[]})",
         "without a trailing slash"},
        {"long.json",
         R"({"version":"v1.2.3","sources":["http://h/)" + std::string(5000, 'a') +
             R"("],"builds":[]})",
         "each of \"sources\" must be an http:// or https:// URL"},
        // Nothing past the limit is read: /dev/zero is refused the same way (through
        // rovu-doctor, in the install tests).
        {"huge.json",
         R"({"version":"v1.2.3","sources":["http://h/)" + std::string(200000, 'a') +
             R"("],"builds":[]})",
         "is larger than 64 KiB"},
        {"stall.json",
         R"({"version":"v1.2.3","sources":["http://h/d"],"builds":[],"stall_seconds":"5"})",
         "\"stall_seconds\" must be a whole number of seconds from 1 to 3600"},
        {"stall-long.json",
         R"({"version":"v1.2.3","sources":["http://h/d"],"builds":[],"stall_seconds":3601})",
         "\"stall_seconds\" must be a whole number of seconds from 1 to 3600"},
        {"nosources.json", R"({"version":"v1.2.3","sources":[],"builds":[]})",
         "\"sources\" must be a non-empty array"},
        {"upper.json",
         R"({"version":"v1.2.3","sources":["http://h/d"],"builds":[{"os":"linux","arch":"x64","sha256":")" +
             std::string(64, 'A') + "\"}]}",
         "\"sha256\" must be 64 lower-case hexadecimal digits"},
        {"nobuilds.json", R"({"version":"v1.2.3","sources":["http://h/d"]})",
         "\"builds\" must be an array"},
    };
    for (const auto& c : cases) {
        const fs::path file = dir.path() / c.name;
        // Empty text marks the row whose file is never created, so the loader meets a missing
        // path.
        if (!c.text.empty()) write_text(file, c.text);
        auto plan = load_install_plan(file);
        ASSERT_FALSE(plan) << c.name;
        // The message must carry both the file's path and the reason.
        EXPECT_NE(plan.error().find(file.native()), std::string::npos) << plan.error();
        EXPECT_NE(plan.error().find(c.says), std::string::npos) << plan.error();
    }

    const fs::path good = dir.path() / "good.json";
    write_text(
        good,
        plan_json({"http://127.0.0.1:9/dist", "https://mirror.example/node"}, good_sum).dump());
    auto plan = load_install_plan(good);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->version, VERSION);
    // Order is kept on loading, and plain http is accepted in a plan file, though the pinned
    // sources are all https.
    EXPECT_EQ(plan->sources,
              (std::vector<std::string>{"http://127.0.0.1:9/dist", "https://mirror.example/node"}));
    ASSERT_EQ(plan->builds.size(), 1u);
    EXPECT_EQ(plan->builds[0].sha256, good_sum);
    EXPECT_EQ(plan->stall_limit, std::chrono::seconds(60));

    Json quick = plan_json({"http://127.0.0.1:9/dist"}, good_sum);
    // A JSON number, since the same value as the string "5" is refused above.
    quick["stall_seconds"] = 5;
    // The same path is written again, so the new limit shows that the loader reads the file
    // afresh.
    write_text(good, quick.dump());
    plan = load_install_plan(good);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->stall_limit, std::chrono::seconds(5));
    EXPECT_EQ(pinned_plan().stall_limit, std::chrono::seconds(60));
}

}  // namespace
}  // namespace rovu
