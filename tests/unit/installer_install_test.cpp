// install_node end to end through rovu-doctor, as support would run it: a temporary home,
// real curl, tar, xz and checksum tools, and sources served on loopback.
#include <gtest/gtest.h>

#include "fixtures/installer/installer_fixture.hpp"

namespace rovu {
namespace {

using namespace installer_test;

// A padded archive served slowly takes several 250 ms polls to arrive.
constexpr std::size_t PADDING = 300000;

class InstallNode : public ::testing::Test {
  protected:
    void SetUp() override {
        good_sum = make_archive(served(""), VERSION, PADDING);
        stale_sum = make_archive(served("stale"), VERSION, 1000);
        broken_sum = make_archive(served("broken"), "v16.20.2");
        write_text(served("garbage"), "this is not an xz archive\n");
        garbage_sum = sha256_of(served("garbage"));
        server.emplace(base.path() / "srv");
        fs::create_directories(home);
    }

    fs::path served(const std::string& variant) const {
        return base.path() / "srv" / variant / VERSION / ARCHIVE;
    }
    std::string archive_size() const { return std::to_string(fs::file_size(served(""))); }

    DoctorRun install(const std::vector<std::string>& modes, const std::string& sha256,
                      DoctorEnv env) {
        std::vector<std::string> sources;
        for (const std::string& mode : modes) sources.push_back(server->base(mode));
        return install_with_plan(env, base.path(), plan_json(sources, sha256));
    }
    DoctorRun install(const std::vector<std::string>& modes) {
        return install(modes, good_sum, DoctorEnv{home});
    }
    Json record() const { return Json::parse(read_text(home / ".rovu" / "node-install.json")); }
    std::string L() const { return server->label(); }

    TempDir base;
    fs::path home = base.path() / "home";
    std::string good_sum, stale_sum, broken_sum, garbage_sum;
    std::optional<SourceServer> server;
};

TEST_F(InstallNode, InstallsFromTheFirstSourceThatAnswersAndRecordsTheRefusals) {
    const DoctorRun run = install({"forbidden", "missing", "slow"});
    ASSERT_EQ(run.status, 0) << run.err << run.error.value_or("");
    const fs::path executable = home / ".rovu" / "node" / "bin" / "node";
    EXPECT_EQ(run.ok, Json(executable.native()));
    EXPECT_EQ(sh(sh_quoted(executable) + " -v"), VERSION + "\n");

    // "finding", then straight to the third source's downloads, then the last three stages.
    const std::uint64_t size = fs::file_size(served(""));
    EXPECT_EQ(run.stage_runs(), (std::vector<std::string>{"finding", "downloading", "checking",
                                                          "unpacking", "done"}));
    EXPECT_EQ(run.events.front(),
              Json::parse(R"({"done":0,"note":"","stage":"finding","total":0})"));
    std::uint64_t last = 0;
    std::size_t downloads = 0;
    for (const Json& e : run.events) {
        if (e.at("stage") != "downloading") continue;
        ++downloads;
        EXPECT_EQ(e.at("note"), server->url("slow"));
        EXPECT_EQ(e.at("total"), size);
        EXPECT_GE(e.at("done").get<std::uint64_t>(), last);
        EXPECT_LE(e.at("done").get<std::uint64_t>(), size);
        last = e.at("done");
    }
    EXPECT_GE(downloads, 2u);
    EXPECT_LT(run.events[1].at("done").get<std::uint64_t>(), size);
    for (std::size_t i = run.events.size() - 3; i < run.events.size(); ++i) {
        EXPECT_EQ(run.events[i].at("done"), size);
        EXPECT_EQ(run.events[i].at("total"), size);
        EXPECT_EQ(run.events[i].at("note"), "");
    }

    const std::string text = read_text(home / ".rovu" / "node-install.json");
    const Json rec = Json::parse(text);
    EXPECT_EQ(text, rec.dump());  // compact, members in byte order, no final newline
    std::vector<std::string> members;
    for (const auto& [name, value] : rec.items()) members.push_back(name);
    EXPECT_EQ(members, (std::vector<std::string>{"at", "by", "bytes", "faults", "ms", "refused",
                                                 "source", "state", "version"}));
    EXPECT_EQ(rec.at("state"), "ok");
    EXPECT_EQ(rec.at("by"), "desktop");
    EXPECT_EQ(rec.at("version"), VERSION);
    EXPECT_EQ(rec.at("source"), L());
    EXPECT_EQ(rec.at("bytes"), size);
    EXPECT_EQ(rec.at("faults"), Json::array());
    EXPECT_EQ(rec.at("refused"), Json({L() + " (403)", L() + " (404)"}));
    // The slow source alone takes most of a second; the whole run far less than a minute.
    EXPECT_GE(rec.at("ms").get<std::uint64_t>(), 500u);
    EXPECT_LT(rec.at("ms").get<std::uint64_t>(), 60000u);

    EXPECT_EQ(permission_bits(home / ".rovu"), 0700u);
    EXPECT_EQ(permission_bits(home / ".rovu" / "tmp"), 0700u);
    EXPECT_EQ(permission_bits(home / ".rovu" / "node"), 0700u);
    EXPECT_TRUE(fs::is_empty(home / ".rovu" / "tmp"));
    // Refused sources were asked for headers only; nothing was downloaded from them.
    for (const std::string& request : server->requests()) {
        if (request.starts_with("GET")) {
            EXPECT_TRUE(request.starts_with("GET /slow/")) << request;
        }
    }
}

TEST_F(InstallNode, ASourceWithoutContentLengthIsDownloadedWithTotalZero) {
    const DoctorRun run = install({"nolength"});
    ASSERT_EQ(run.status, 0) << run.err << run.error.value_or("");
    std::uint64_t grown = 0;
    for (const Json& e : run.events) {
        EXPECT_EQ(e.at("total"), 0) << e;
        if (e.at("stage") == "downloading")
            grown = std::max(grown, e.at("done").get<std::uint64_t>());
    }
    EXPECT_GT(grown, 0u);
    EXPECT_EQ(record().at("bytes"), 0);
}

enum class Tools {
    all,
    no_curl,
    only_sha256sum,
    no_checksum_tool,
    upper_case_digest,
    empty_digest
};

struct Scenario {
    const char* name;
    std::vector<std::string> modes;
    const char* archive = "";  // which served archive's digest the plan pins
    Tools tools = Tools::all;
    // The failure with {L} for the sources' label, or empty for success.
    std::string error;
    std::vector<std::string> stage_runs;
    std::vector<std::string> refused = {};  // for success: the record's refusals
    bool verified_here = false;             // a checksum passed in this run
};

// Failures name the scenario rather than dumping its bytes.
void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

std::string with_label(std::string text, const std::string& label) {
    for (std::size_t at; (at = text.find("{L}")) != std::string::npos;) text.replace(at, 3, label);
    return text;
}

const std::vector<std::string> FETCHED = {"finding", "downloading", "checking", "unpacking",
                                          "done"};
const std::string NO_SOURCE = "no source for the Node runtime worked \u2014 tried ";

const Scenario SCENARIOS[] = {
    {"redirect_then_200", {"redirect"}, "", Tools::all, "", FETCHED},
    {"cut_off_download_moves_on",
     {"cut", "slow"},
     "",
     Tools::all,
     "",
     FETCHED,
     {"{L} (the source stopped responding)"}},
    {"checksum_on_one_mirror_moves_on",
     {"ok/stale", "slow"},
     "",
     Tools::all,
     "",
     {"finding", "downloading", "checking", "downloading", "checking", "unpacking", "done"},
     {"{L} (checksum)"}},
    {"only_sha256sum", {"ok"}, "", Tools::only_sha256sum, "", FETCHED},
    {"no_source_answers",
     {"forbidden", "stall", "headonly", "cut", "portal"},
     "",
     Tools::all,
     NO_SOURCE + "{L} (403), {L} (000), {L} (the source stopped responding), "
                 "{L} (the source stopped responding), {L} (checksum)",
     {"finding", "downloading", "checking"}},
    {"no_curl",
     {"ok", "ok", "ok", "ok", "ok"},
     "",
     Tools::no_curl,
     NO_SOURCE +
         "{L} (no answer), {L} (no answer), {L} (no answer), {L} (no answer), {L} (no answer)",
     {"finding"}},
    {"no_checksum_tool_stops_at_once",
     {"ok", "slow"},
     "",
     Tools::no_checksum_tool,
     "neither shasum nor sha256sum is on this machine, so what arrived could not be verified",
     {"finding", "downloading", "checking"}},
    {"upper_case_digest_is_a_mismatch",
     {"ok"},
     "",
     Tools::upper_case_digest,
     NO_SOURCE + "{L} (checksum)",
     {"finding", "downloading", "checking"}},
    {"empty_digest_is_a_mismatch",
     {"ok"},
     "",
     Tools::empty_digest,
     NO_SOURCE + "{L} (checksum)",
     {"finding", "downloading", "checking"}},
    {"unpacks_but_will_not_run",
     {"ok/broken"},
     "broken",
     Tools::all,
     "the Node runtime unpacked but will not run",
     FETCHED,
     {},
     true},
    {"unpack_fails",
     {"ok/garbage"},
     "garbage",
     Tools::all,
     "could not unpack the Node runtime: ",
     {"finding", "downloading", "checking", "unpacking"},
     {},
     true},
};

class InstallScenario : public InstallNode, public ::testing::WithParamInterface<Scenario> {
  protected:
    std::string path_for(Tools tools) {
        const fs::path dir = base.path() / "tools";
        std::vector<std::string> names = BASE_TOOLS;
        switch (tools) {
            case Tools::all:
                return std::getenv("PATH");
            case Tools::no_curl:
                std::erase(names, "curl");
                break;
            case Tools::only_sha256sum:
                names.push_back("sha256sum");
                break;
            case Tools::no_checksum_tool:
                break;
            case Tools::upper_case_digest:
                write_text(dir / "shasum",
                           "#!/bin/sh\nsum=$(sha256sum \"$3\" | cut -d' ' -f1)\n"
                           "echo \"$sum  $3\" | tr a-f A-F\n",
                           fs::perms(0755));
                names.push_back("sha256sum");
                break;
            case Tools::empty_digest:
                write_text(dir / "shasum", "#!/bin/sh\nexit 1\n", fs::perms(0755));
                break;
        }
        return tool_dir(dir, names).native();
    }
    std::string pinned_sum(const std::string& archive) const {
        if (archive == "broken") return broken_sum;
        if (archive == "garbage") return garbage_sum;
        return good_sum;
    }
};

TEST_P(InstallScenario, EndsAsTheSourcesAndToolsDictate) {
    const Scenario& s = GetParam();
    const DoctorRun run =
        install(s.modes, pinned_sum(s.archive), DoctorEnv{home, "/", path_for(s.tools)});
    EXPECT_EQ(run.stage_runs(), s.stage_runs);
    // Every source's downloads start again from an empty file.
    for (std::size_t i = 1; i < run.events.size(); ++i) {
        const Json& e = run.events[i];
        if (e.at("stage") == "downloading" && run.events[i - 1].at("stage") != "downloading" &&
            e.at("total") != 0) {
            EXPECT_LT(e.at("done").get<std::uint64_t>(), e.at("total").get<std::uint64_t>()) << e;
        }
    }
    const fs::path runtime = home / ".rovu" / "node";
    const fs::path leftover = home / ".rovu" / "tmp" / ARCHIVE;

    if (s.error.empty()) {
        ASSERT_EQ(run.status, 0) << run.err << run.error.value_or("");
        EXPECT_EQ(sh(sh_quoted(runtime / "bin" / "node") + " -v"), VERSION + "\n");
        std::vector<std::string> refused;
        for (const std::string& r : s.refused) refused.push_back(with_label(r, L()));
        EXPECT_EQ(record().at("state"), "ok");
        EXPECT_EQ(record().at("refused"), Json(refused));
        EXPECT_FALSE(fs::exists(leftover));
        return;
    }

    ASSERT_EQ(run.status, 1) << run.err;
    ASSERT_TRUE(run.error);
    const std::string expected = with_label(s.error, L());
    if (expected.ends_with(": ")) {
        EXPECT_TRUE(run.error->starts_with(expected)) << *run.error;
        EXPECT_GT(run.error->size(), expected.size()) << "the tool's own words are missing";
    } else {
        EXPECT_EQ(*run.error, expected);
    }
    EXPECT_EQ(record().at("state"), "fail");
    EXPECT_EQ(record().at("why"), *run.error);
    EXPECT_EQ(record().at("source"), s.verified_here ? L() : "");
    // Only a failed unpack keeps the verified archive for a look; a runtime that will not
    // run is taken away again.
    EXPECT_EQ(fs::exists(leftover), std::string(s.name) == "unpack_fails");
    if (std::string(s.name) == "unpacks_but_will_not_run") {
        EXPECT_FALSE(fs::exists(runtime));
    }
    if (std::string(s.name) == "no_checksum_tool_stops_at_once") {
        std::size_t gets = 0;
        for (const std::string& r : server->requests()) gets += r.starts_with("GET");
        EXPECT_EQ(gets, 1u) << "the second source must not be tried";
    }
}

INSTANTIATE_TEST_SUITE_P(Installer, InstallScenario, ::testing::ValuesIn(SCENARIOS),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(InstallNode, WhatIsAlreadyInTheHomeDecidesWhatHappens) {
    const fs::path rovu = home / ".rovu";
    const fs::path node = rovu / "node" / "bin" / "node";
    // A usable runtime is answered at once: no events, no request, no record.
    write_text(node, "#!/bin/sh\necho v20.11.1\n", fs::perms(0755));
    DoctorRun run = install({"ok"});
    EXPECT_EQ(run.ok, Json(node.native()));
    EXPECT_TRUE(run.events.empty());
    EXPECT_TRUE(server->requests().empty());
    EXPECT_FALSE(fs::exists(rovu / "node-install.json"));

    // One that answers v16 is thrown away whole, with everything beside it.
    write_text(node, "#!/bin/sh\necho v16.20.2\n", fs::perms(0755));
    write_text(rovu / "node" / "stray.txt", "x");
    fs::permissions(rovu, fs::perms(0777));
    run = install({"ok"});
    ASSERT_EQ(run.status, 0) << run.error.value_or("");
    EXPECT_EQ(sh(sh_quoted(node) + " -v"), VERSION + "\n");
    EXPECT_FALSE(fs::exists(rovu / "node" / "stray.txt"));
    EXPECT_EQ(permission_bits(rovu), 0755u);  // an existing root only loses group/other write

    // Leftovers without an executable are unpacked over and stay.
    fs::remove(node);
    write_text(rovu / "node" / "leftover.txt", "x");
    run = install({"ok"});
    ASSERT_EQ(run.status, 0) << run.error.value_or("");
    EXPECT_TRUE(fs::exists(rovu / "node" / "leftover.txt"));
    EXPECT_TRUE(fs::exists(node));

    // A record that cannot be written changes nothing about the result.
    fs::remove_all(rovu / "node");
    fs::remove(rovu / "node-install.json");
    fs::create_directories(rovu / "node-install.json");
    run = install({"ok"});
    EXPECT_EQ(run.status, 0) << run.error.value_or("");
    EXPECT_TRUE(fs::is_directory(rovu / "node-install.json"));
}

TEST_F(InstallNode, HomesWithAQuoteOrNoHomeAtAll) {
    const fs::path quoted_home = base.path() / "o'brien's home";
    fs::create_directories(quoted_home);
    DoctorRun run = install({"ok"}, good_sum, DoctorEnv{quoted_home});
    ASSERT_EQ(run.status, 0) << run.error.value_or("");
    EXPECT_EQ(run.ok, Json((quoted_home / ".rovu/node/bin/node").native()));
    EXPECT_EQ(sh(sh_quoted(quoted_home / ".rovu/node/bin/node") + " -v"), VERSION + "\n");

    const fs::path cwd = base.path() / "cwd";
    fs::create_directories(cwd);
    run = install({"ok"}, good_sum, DoctorEnv{std::nullopt, cwd});
    ASSERT_EQ(run.status, 0) << run.error.value_or("");
    EXPECT_EQ(run.ok, Json(".rovu/node/bin/node"));
    EXPECT_TRUE(fs::exists(cwd / ".rovu/node/bin/node"));
    EXPECT_EQ(Json::parse(read_text(cwd / ".rovu/node-install.json")).at("state"), "ok");
}

TEST_F(InstallNode, NoBuildForThisPlatformTouchesNothing) {
    Json plan = plan_json({server->base("ok")}, good_sum);
    plan["builds"][0]["os"] = "darwin";
    const DoctorRun run = install_with_plan(DoctorEnv{home}, base.path(), plan);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.error, "no Node build pinned for linux-x64");
    EXPECT_TRUE(run.events.empty());
    EXPECT_FALSE(fs::exists(home / ".rovu"));
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(InstallNode, ABadPlanFileIsUsageErrorAndTouchesNothing) {
    write_text(base.path() / "plan.json", R"({"version":"v22.23.2","sources":"http://x"})");
    const DoctorRun run = run_doctor(
        DoctorEnv{home}, {"install_node", "--plan", (base.path() / "plan.json").native()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("\"sources\" must be a non-empty array"), std::string::npos) << run.err;
    EXPECT_FALSE(run.ok || run.error);
    EXPECT_FALSE(fs::exists(home / ".rovu"));
}

TEST_F(InstallNode, ARealRuntimeInstallsAndRuns) {
    // Built once and cached outside the tree; the first build repacks about 100 MB.
    const std::string made =
        sh(std::string(ROVU_SOURCE_DIR) + "/tests/fixtures/installer/make-real-archive.sh",
           std::chrono::seconds(280));
    const std::size_t newline = made.find('\n');
    ASSERT_NE(newline, std::string::npos) << made;
    const fs::path archive = made.substr(0, newline);
    const std::string digest = made.substr(newline + 1, 64);
    fs::create_directories(served("real").parent_path());
    fs::create_symlink(archive, served("real"));

    const DoctorRun run = install({"ok/real"}, digest, DoctorEnv{home});
    ASSERT_EQ(run.status, 0) << run.err << run.error.value_or("");
    const fs::path node = home / ".rovu/node/bin/node";
    EXPECT_EQ(run.ok, Json(node.native()));
    EXPECT_EQ(sh(sh_quoted(node) + " -v"), "v22.23.2\n");
    EXPECT_EQ(sh(sh_quoted(node) + " -e 'process.stdout.write(String(1+1))'"), "2");
    EXPECT_TRUE(fs::exists(home / ".rovu/node/include/node/node_version.h"));
    EXPECT_EQ(record().at("bytes"), fs::file_size(archive));
}

}  // namespace
}  // namespace rovu
