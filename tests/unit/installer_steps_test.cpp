// The installer's building blocks on their own: the shell runner, the download watcher,
// private directories and the record writer.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <mutex>
#include <regex>
#include <sstream>

#include "fixtures/installer/installer_fixture.hpp"
#include "installer/download_archive.hpp"
#include "installer/install_record.hpp"
#include "installer/shell_command.hpp"
#include "shell/headless_app.hpp"

namespace rovu {
namespace {

using namespace installer_test;

TEST(RunShell, SuccessIsStdoutAndFailureIsTrimmedStderr) {
    struct Case {
        const char* command;
        bool ok;
        std::string text;
    };
    const Case cases[] = {
        {"echo out; echo lost >&2", true, "out\n"},  // stderr of a success is dropped
        {"printf ' kept \\n'", true, " kept \n"},    // stdout is not trimmed
        {"exit 1", false, ""},                       // silent failure: empty text
        {"echo out; printf '  why\\n\\n' >&2; exit 3", false, "why"},
        {"kill -9 $$", false, ""},  // an end by a signal fails too
        {"printf 'a\\377b'", true,
         "a\xEF\xBF\xBD"
         "b"},  // bad UTF-8 is replaced
        {"printf 'x\\300' >&2; exit 1", false, "x\xEF\xBF\xBD"},
        {"cat", true, ""},  // stdin is empty, not inherited
        // A tool's own words that look like the note of a gap are the tool's words.
        {"printf 'a\\n[999 bytes left out]\\nb\\n' >&2; exit 1", false,
         "a\n[999 bytes left out]\nb"},
    };
    for (const auto& c : cases) {
        auto result = run_shell(c.command);
        ASSERT_EQ(result.has_value(), c.ok) << c.command;
        EXPECT_EQ(c.ok ? *result : result.error(), c.text) << c.command;
    }
}

TEST(RunShell, AToolThatSaysTooMuchIsToldByItsFirstAndLastLines) {
    // tar on a full disk complains once for every file: 300 KB for a Node runtime.
    auto result = run_shell(
        "i=0; while [ $i -lt 5000 ]; do i=$((i+1)); "
        "echo \"tar: file$i: Cannot write: No space left on device\" >&2; "
        "done; exit 2");
    ASSERT_FALSE(result);
    const std::string& text = result.error();
    EXPECT_LT(text.size(), 1u << 10);
    EXPECT_TRUE(text.starts_with("tar: file1: Cannot write: No space left on device\n")) << text;
    EXPECT_TRUE(text.ends_with("\ntar: file5000: Cannot write: No space left on device")) << text;
    // Every line but the note of what was left out is one of the tool's lines, whole.
    const std::regex tool_line(R"(tar: file[0-9]+: Cannot write: No space left on device)");
    const std::regex gap_line(R"(\[[0-9]+ bytes left out\])");
    std::istringstream lines(text);
    std::size_t gaps = 0, kept = 0, left_out = 0;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_match(line, gap_line)) {
            ++gaps;
            left_out = std::stoull(line.substr(1));
        } else {
            EXPECT_TRUE(std::regex_match(line, tool_line)) << line;
            kept += line.size() + 1;
        }
    }
    EXPECT_EQ(gaps, 1u);
    EXPECT_LE(kept, 12u * 60u);  // six lines at each end
    // What was kept and what was left out add up to everything the tool said.
    std::size_t said = 0;
    for (int i = 1; i <= 5000; ++i)
        said += std::string("tar: file" + std::to_string(i) +
                            ": Cannot write: No space left on device\n")
                    .size();
    EXPECT_EQ(kept + left_out, said);

    // Below the capture's own bounds the same holds, and a short complaint stays whole.
    auto twenty = run_shell("seq 20 >&2; exit 1");
    ASSERT_FALSE(twenty);
    EXPECT_EQ(twenty.error(), "1\n2\n3\n4\n5\n6\n[21 bytes left out]\n15\n16\n17\n18\n19\n20");
    auto twelve = run_shell("seq 12 >&2; exit 1");
    ASSERT_FALSE(twelve);
    EXPECT_EQ(twelve.error(), "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12");
}

TEST(StartShell, ReturnsAtOnceWithAChildToWaitFor) {
    TempDir dir;
    const fs::path marker = dir.path() / "done";
    auto child = start_shell("sleep 0.3; touch '" + shell_quoted(marker.native()) + "'; exit 4");
    ASSERT_TRUE(child) << child.error();
    EXPECT_FALSE(fs::exists(marker));
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(exited_with(*status, 4));
    EXPECT_TRUE(fs::exists(marker));
}

struct Recorder {
    std::mutex mutex;
    std::vector<Json> payloads;
    HeadlessApp app{[this](const std::string& event, const Json& payload) {
        std::lock_guard lock(mutex);
        EXPECT_EQ(event, "node-install");
        payloads.push_back(payload);
    }};
};

TEST(WatchDownload, ADownloadOverByTheFirstPollSendsNoProgress) {
    Recorder recorder;
    auto child = start_shell("exit 0");
    ASSERT_TRUE(child);
    // Let it end before the first look, as a download of a tiny file from a near source does.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto end = watch_download(recorder.app, *child, "http://x/y", "/nonexistent/file", 10,
                              std::chrono::seconds(60));
    ASSERT_TRUE(end) << end.error();
    EXPECT_TRUE(exited_with(end->status, 0));
    EXPECT_TRUE(recorder.payloads.empty());
}

TEST(WatchDownload, ReportsTheGrowingFileEveryPollUntilTheEnd) {
    Recorder recorder;
    TempDir dir;
    const fs::path file = dir.path() / "archive";
    const std::string q = shell_quoted(file.native());
    auto child = start_shell("sleep 0.1; printf 12345 > '" + q + "'; sleep 0.4; printf 678 >> '" +
                             q + "'; sleep 0.4; echo 'curl: (7) gone' >&2; exit 7");
    ASSERT_TRUE(child);
    // Growth every 0.4 s keeps a 0.7 s stall limit from ending it.
    auto end =
        watch_download(recorder.app, *child, "http://x/y", file, 0, std::chrono::milliseconds(700));
    ASSERT_TRUE(end);
    EXPECT_TRUE(exited_with(end->status, 7));
    EXPECT_FALSE(end->stalled);
    EXPECT_EQ(end->err, "curl: (7) gone\n");

    // About 0.9 s at one poll per 250 ms: the first at once, then three or four more.
    ASSERT_GE(recorder.payloads.size(), 3u);
    EXPECT_LE(recorder.payloads.size(), 5u);
    EXPECT_EQ(recorder.payloads.front().at("done"), 0);  // before the file existed
    EXPECT_EQ(recorder.payloads.back().at("done"), 8);
    std::uint64_t last = 0;
    for (const Json& p : recorder.payloads) {
        EXPECT_EQ(p.size(), 4u) << p;  // done, note, stage, total and nothing else
        EXPECT_EQ(p.at("stage"), "downloading");
        EXPECT_EQ(p.at("note"), "http://x/y");
        EXPECT_EQ(p.at("total"), 0);
        EXPECT_GE(p.at("done").get<std::uint64_t>(), last);
        last = p.at("done");
    }
}

TEST(WatchDownload, ADownloadThatStopsGrowingIsEndedAfterTheStallLimit) {
    Recorder recorder;
    TempDir dir;
    const fs::path file = dir.path() / "archive";
    // Headers and a first piece, then silence: the process would outlive any test.
    auto child =
        start_shell("printf 12345 > '" + shell_quoted(file.native()) + "'; exec sleep 300");
    ASSERT_TRUE(child);
    const auto started = std::chrono::steady_clock::now();
    auto end =
        watch_download(recorder.app, *child, "http://x/y", file, 0, std::chrono::milliseconds(800));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(end) << end.error();
    EXPECT_TRUE(end->stalled);
    EXPECT_TRUE(WIFSIGNALED(end->status) && WTERMSIG(end->status) == SIGKILL);
    EXPECT_GE(took, std::chrono::milliseconds(800));
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_TRUE(child->reaped());
}

TEST(InstallRecord, BothFormsAreCompactWithMembersInByteOrder) {
    TempDir dir;
    const fs::path file = dir.path() / "node-install.json";
    write_install_record(file, success_record("v22.23.2", 42, 7, {"a (404)", "b (000)"}, "c"));
    const std::string ok = read_text(file);
    const Json okj = Json::parse(ok);
    EXPECT_GT(okj.at("at").get<std::uint64_t>(), 1700000000000u);
    EXPECT_EQ(ok, "{\"at\":" + okj.at("at").dump() +
                      ",\"by\":\"desktop\",\"bytes\":42,\"faults\":[],\"ms\":7,"
                      "\"refused\":[\"a (404)\",\"b (000)\"],\"source\":\"c\",\"state\":\"ok\","
                      "\"version\":\"v22.23.2\"}");

    // A longer file is replaced, not overwritten in place.
    write_install_record(file, failure_record("v22.23.2", 3, "", "say \"why\"\n\\"));
    const std::string failed = read_text(file);
    EXPECT_EQ(failed, "{\"at\":" + Json::parse(failed).at("at").dump() +
                          ",\"by\":\"desktop\",\"faults\":[],\"ms\":3,\"source\":\"\","
                          "\"state\":\"fail\",\"version\":\"v22.23.2\","
                          "\"why\":\"say \\\"why\\\"\\n\\\\\"}");

    // Where the record cannot be written, nothing happens and nothing throws.
    fs::create_directories(dir.path() / "taken");
    write_install_record(dir.path() / "taken", failure_record("v22.23.2", 1, "", "x"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "taken"));

    // A link at the record's name is replaced by the record; what it pointed at is untouched.
    write_text(dir.path() / "bashrc", "export PATH=/opt/bin:$PATH\n");
    fs::remove(file);
    fs::create_symlink(dir.path() / "bashrc", file);
    write_install_record(file, failure_record("v22.23.2", 1, "", "x"));
    EXPECT_EQ(read_text(dir.path() / "bashrc"), "export PATH=/opt/bin:$PATH\n");
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(Json::parse(read_text(file)).at("why"), "x");
    // Nothing but the record and what the test made is left in the folder.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bashrc", "node-install.json", "taken"}));
}

}  // namespace
}  // namespace rovu
