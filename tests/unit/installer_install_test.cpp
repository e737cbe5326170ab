// install_node end to end through rovu-doctor, as support would run it: a temporary home,
// real curl, tar, xz and checksum tools, and sources served on loopback.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "fixtures/installer/installer_fixture.hpp"
#include "installer/install_node.hpp"
#include "installer/install_plan.hpp"
#include "shell/headless_app.hpp"
#include "tests/unit/wait_support.hpp"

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
        // Each time the installer runs the broken runtime, it notes what the install record
        // said at that moment.
        broken_sum = make_archive(served("broken"), "v16.20.2", 0,
                                  "{ cat \"$HOME/.rovu/node-install.json\"; echo; } >> "
                                  "\"$HOME/record-while-checked\" 2>/dev/null");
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
    // No "done" for a runtime that never made it into place.
    {"unpacks_but_will_not_run",
     {"ok/broken"},
     "broken",
     Tools::all,
     "the Node runtime unpacked but will not run",
     {"finding", "downloading", "checking", "unpacking"},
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
                           // The archive arrives on stdin, as the installer hands it over.
                           "#!/bin/sh\nsum=$(sha256sum | cut -d' ' -f1)\n"
                           "[ ${#sum} = 64 ] || exit 1\necho \"$sum  -\" | tr a-f A-F\n",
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
        // While the unpacked runtime was being proven, no record claimed success.
        const std::string seen = read_text(home / "record-while-checked");
        EXPECT_FALSE(seen.empty()) << "the runtime was never run";
        EXPECT_EQ(seen.find("\"state\":\"ok\""), std::string::npos) << seen;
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

    // Leftovers without an executable stay until a runtime that runs takes their place
    // whole; so do a staging folder, a moved-aside runtime and the archive of a killed
    // attempt. An archive of another name is not one the installer is writing: it stays.
    fs::remove(node);
    write_text(rovu / "node" / "leftover.txt", "x");
    write_text(rovu / "node.staging" / "bin" / "node", "half");
    write_text(rovu / "node.old" / "bin" / "node", "old");
    write_text(rovu / "tmp" / ARCHIVE, "half an archive");
    const std::string older_archive = "node-v20.0.0-" + THIS_PLATFORM + ".tar.xz";
    write_text(rovu / "tmp" / older_archive, "an older one");
    write_text(rovu / "node-install.json.tmp-1-0", "{");
    run = install({"ok"});
    ASSERT_EQ(run.status, 0) << run.error.value_or("");
    EXPECT_FALSE(fs::exists(rovu / "node" / "leftover.txt"));
    EXPECT_EQ(sh(sh_quoted(node) + " -v"), VERSION + "\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(rovu)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"install.lock", "node", "node-install.json", "tmp"}));
    names.clear();
    for (const auto& entry : fs::directory_iterator(rovu / "tmp"))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{older_archive});

    // A record that cannot be written changes nothing about the result.
    fs::remove_all(rovu / "node");
    fs::remove(rovu / "node-install.json");
    fs::create_directories(rovu / "node-install.json");
    run = install({"ok"});
    EXPECT_EQ(run.status, 0) << run.error.value_or("");
    EXPECT_TRUE(fs::is_directory(rovu / "node-install.json"));
}

TEST_F(InstallNode, AHomeWithAQuote) {
    // Homes with a backslash or a newline, and no HOME at all, are rows of the messy-home
    // table, which can stand in for the user's passwd home.
    const fs::path quoted_home = base.path() / "o'brien's home";
    fs::create_directories(quoted_home);
    DoctorRun run = install({"ok"}, good_sum, DoctorEnv{quoted_home});
    ASSERT_EQ(run.status, 0) << run.error.value_or("");
    EXPECT_EQ(run.ok, Json((quoted_home / ".rovu/node/bin/node").native()));
    EXPECT_EQ(sh(sh_quoted(quoted_home / ".rovu/node/bin/node") + " -v"), VERSION + "\n");
}

TEST_F(InstallNode, NoBuildForThisPlatformTouchesNothing) {
    Json plan = plan_json({server->base("ok")}, good_sum);
    plan["builds"][0]["os"] = "darwin";
    const DoctorRun run = install_with_plan(DoctorEnv{home}, base.path(), plan);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.error, "no Node build pinned for " + THIS_PLATFORM);
    EXPECT_TRUE(run.events.empty());
    EXPECT_FALSE(fs::exists(home / ".rovu"));
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(InstallNode, ABadPlanFileIsUsageErrorAndTouchesNothing) {
    struct Case {
        const char* name;
        std::string file;  // the plan's path; empty: plan.json with `text`
        std::string text;
        std::string says;
    };
    const Case cases[] = {
        {"sources not an array", "", R"({"version":"v22.23.2","sources":"http://x"})",
         "\"sources\" must be a non-empty array"},
        // Read whole, these would take all the memory there is.
        {"endless", "/dev/zero", "", "is larger than 64 KiB, which no plan is"},
        {"oversized", "", "{\"version\":\"v22.23.2\"," + std::string(70000, ' ') + "}",
         "is larger than 64 KiB"},
        {"stall limit of zero", "",
         plan_json({server->base("ok")}, good_sum).dump().insert(1, "\"stall_seconds\":0,"),
         "\"stall_seconds\" must be a whole number of seconds from 1 to 3600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = c.file.empty() ? base.path() / "plan.json" : fs::path(c.file);
        if (c.file.empty()) write_text(file, c.text);
        const DoctorRun run =
            run_doctor(DoctorEnv{home}, {"install_node", "--plan", file.native()});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(run.ok || run.error);
        EXPECT_FALSE(fs::exists(home / ".rovu"));
    }
}

TEST_F(InstallNode, TwoDoctorsAtOnceShareOneDownload) {
    // Started together against the slow source: one downloads while the other waits for the
    // install lock, then finds the runtime in place.
    const fs::path plan_file = base.path() / "plan.json";
    write_text(plan_file, plan_json({server->base("slow")}, good_sum).dump());
    const DoctorEnv env{home};
    std::vector<Child> doctors;
    for (int i = 0; i < 2; ++i) {
        SpawnOptions options;
        options.argv = {"/bin/sh", "-c",
                        doctor_command(env, {"install_node", "--plan", plan_file.native()})};
        options.env = doctor_environment(env);
        auto child = spawn(options);
        ASSERT_TRUE(child) << child.error().text();
        doctors.push_back(std::move(*child));
    }
    std::vector<DoctorRun> runs(2);
    for (int i = 0; i < 2; ++i) {
        UniqueFd out = doctors[i].take_stdout();
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read_retrying(out.get(), buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        auto status = doctors[i].wait();
        ASSERT_TRUE(status);
        runs[i].status = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
        read_doctor_lines(text, runs[i]);
    }
    const Json path = (home / ".rovu/node/bin/node").native();
    for (const DoctorRun& run : runs) {
        EXPECT_EQ(run.status, 0) << run.error.value_or("");
        EXPECT_EQ(run.ok, path);
    }
    // Exactly one of them did the work; the other at most said whom it waited for.
    const std::string waiting = "waiting for another install of the Node runtime to finish (";
    const auto worked = [&](const DoctorRun& run) {
        return std::any_of(run.events.begin(), run.events.end(), [&](const Json& e) {
            return !e.at("note").get<std::string>().starts_with(waiting);
        });
    };
    ASSERT_NE(worked(runs[0]), worked(runs[1]));
    const DoctorRun& waiter = worked(runs[0]) ? runs[1] : runs[0];
    for (const Json& e : waiter.events) {
        EXPECT_EQ(e.at("stage"), "finding");
        EXPECT_TRUE(e.at("note").get<std::string>().ends_with(", rovu-doctor)")) << e;
    }
    std::size_t gets = 0;
    for (const std::string& r : server->requests()) gets += r.starts_with("GET");
    EXPECT_EQ(gets, 1u);
    EXPECT_EQ(sh(sh_quoted(home / ".rovu/node/bin/node") + " -v"), VERSION + "\n");
}

// install_node inside this process, as the window runs it.
class InProcessInstall : public InstallNode {
  protected:
    void SetUp() override {
        InstallNode::SetUp();
        const char* old = std::getenv("HOME");
        saved_home = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("HOME", home.c_str(), 1);
    }
    void TearDown() override {
        if (saved_home) {
            ::setenv("HOME", saved_home->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }
    // The pinned version from the slow source, which serves the good archive a piece at a time.
    void plan_from_the_slow_source(HeadlessApp& app) {
        app.state().manage(std::make_shared<InstallPlan>(
            InstallPlan{VERSION, {{std::string(THIS_OS), std::string(THIS_ARCH), good_sum}},
                        {server->base("slow")}}));
    }
    std::optional<std::string> saved_home;
};

struct Seen {
    std::mutex mutex;
    std::vector<Json> events;
    // An app's event sink that keeps every payload here.
    HeadlessApp::EventSink sink() {
        return [this](const std::string&, const Json& payload) {
            std::lock_guard lock(mutex);
            events.push_back(payload);
        };
    }
    std::size_t count(const std::string& stage) {
        std::lock_guard lock(mutex);
        return std::count_if(events.begin(), events.end(),
                             [&](const Json& e) { return e.at("stage") == stage; });
    }
};

TEST_F(InProcessInstall, ASecondCallWhileOneIsInFlightJoinsIt) {
    // A page reloaded during the download calls install_node again.
    Seen seen;
    HeadlessApp app(seen.sink());
    plan_from_the_slow_source(app);
    std::optional<Result<OrderedJson>> first, second;
    std::thread one([&] { first = install_node(app); });
    ASSERT_TRUE(testing::eventually([&] { return seen.count("downloading") > 0; }));
    std::thread two([&] { second = install_node(app); });
    one.join();
    two.join();
    ASSERT_TRUE(first && *first) << (first ? first->error() : "");
    ASSERT_TRUE(second && *second) << (second ? second->error() : "");
    EXPECT_EQ(**first, OrderedJson((home / ".rovu/node/bin/node").native()));
    EXPECT_EQ(**second, **first);
    EXPECT_EQ(seen.count("finding"), 1u);
    EXPECT_EQ(seen.count("done"), 1u);
    std::size_t gets = 0;
    for (const std::string& r : server->requests()) gets += r.starts_with("GET");
    EXPECT_EQ(gets, 1u);
}

TEST_F(InProcessInstall, ADownloadEndedAtExitLeavesNothingGrowingAndTheNextStartsClean) {
    Seen seen;
    HeadlessApp app(seen.sink());
    plan_from_the_slow_source(app);
    std::optional<Result<OrderedJson>> cut;
    std::thread install([&] { cut = install_node(app); });
    ASSERT_TRUE(testing::eventually([&] { return seen.count("downloading") >= 2; }));
    // What the exit hook does when the window closes.
    end_all_children();
    install.join();
    ASSERT_TRUE(cut);
    ASSERT_FALSE(*cut);
    EXPECT_EQ(cut->error(), "no source for the Node runtime worked \u2014 tried " + L() +
                                " (the source stopped responding)");
    const fs::path tmp = home / ".rovu" / "tmp";
    EXPECT_TRUE(fs::is_empty(tmp));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(fs::is_empty(tmp)) << "something still writes into ~/.rovu/tmp";

    // The next attempt downloads from the start and installs. The exit hook's sweep took the
    // source server with it (it is a child of this process too), so a new one serves.
    server.reset();
    server.emplace(base.path() / "srv");
    HeadlessApp next(seen.sink());
    plan_from_the_slow_source(next);
    {
        std::lock_guard lock(seen.mutex);
        seen.events.clear();
    }
    auto again = install_node(next);
    ASSERT_TRUE(again) << again.error();
    std::lock_guard lock(seen.mutex);
    ASSERT_GE(seen.events.size(), 2u);
    EXPECT_EQ(seen.events[1].at("stage"), "downloading");
    EXPECT_LT(seen.events[1].at("done").get<std::uint64_t>(), fs::file_size(served("")));
}

TEST_F(InstallNode, ARealRuntimeInstallsAndRuns) {
    // Built once and cached outside the tree; the first build repacks about 100 MB.
    const std::string made =
        sh(std::string(ROVU_SOURCE_DIR) + "/tests/fixtures/installer/make-real-archive.sh " +
               THIS_PLATFORM,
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
