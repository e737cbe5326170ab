// rovu-doctor under the limits a session may start programs with: every command ends on a
// JSON line of its own (node_status always on an answer), never on an abort.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/child_process.hpp"
#include "base/json.hpp"
#include "tests/unit/wait_support.hpp"

namespace rovu {
namespace {

namespace fs = std::filesystem;

struct LimitCase {
    const char* command;
    const char* limit;   // prlimit's option
    const char* answer;  // the last line's member: "ok", or "either" for ok or error
};

// The last line the doctor printed, parsed; null when it is not JSON.
Json last_line(const std::string& out) {
    std::string text = out;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::string line =
        text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    return Json::parse(line, nullptr, false);
}

// True when no process of `uid` is left: the limit counts the last row's guardian, which ends
// a moment after its doctor.
bool none_of_user(uid_t uid) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (!line.starts_with("Uid:")) continue;
            if (std::stoul(line.substr(4)) == uid) return false;
            break;
        }
    }
    return true;
}

// A user id of the test's own: no account has it and no process runs as it, so the process
// limit counts the doctor's processes alone, whatever else runs on the machine.
uid_t unused_user_id() {
    for (uid_t uid = 64000; uid < 65000; ++uid)
        if (!::getpwuid(uid) && !::getgrgid(uid) && none_of_user(uid)) return uid;
    return 0;
}

TEST(DoctorUnderLimits, EveryCommandEndsOnAJsonLineNeverAnAbort) {
    // RLIMIT_NPROC does not hold for root: the doctor runs as a user of its own.
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0 ||
        ::access("/usr/bin/prlimit", X_OK) != 0 || ::access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "needs root, setpriv, prlimit and unshare";
    char home_template[] = "/tmp/rovu-doctor-limits-XXXXXX";
    ASSERT_NE(::mkdtemp(home_template), nullptr);
    const std::string home = home_template;
    fs::permissions(home, fs::perms::all);
    const uid_t uid = unused_user_id();
    ASSERT_NE(uid, 0u) << "no unused user id between 64000 and 65000";
    const std::string id = std::to_string(uid);
    const LimitCase cases[] = {
        {"node_status", "--nproc=2", "ok"},       {"node_status", "--nproc=4", "ok"},
        {"node_status", "--nproc=6", "ok"},       {"node_status", "--nofile=20", "ok"},
        {"start_connect", "--nproc=3", "either"}, {"start_connect", "--nproc=6", "either"},
        {"install_node", "--nproc=6", "either"},  {"install_node", "--nofile=20", "either"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.limit);
        ASSERT_TRUE(testing::eventually([uid] { return none_of_user(uid); }));
        SpawnOptions options;
        // No network: install_node must not reach a real source.
        options.argv = {"unshare",
                        "-n",
                        "prlimit",
                        c.limit,
                        "setpriv",
                        "--reuid=" + id,
                        "--regid=" + id,
                        "--clear-groups",
                        "env",
                        "HOME=" + home,
                        ROVU_BIN_DIR "/rovu-doctor",
                        c.command};
        auto captured = run_captured(options, std::chrono::seconds(120));
        ASSERT_TRUE(captured.has_value());
        ASSERT_FALSE(captured->timed_out);
        const int status = captured->status;
        EXPECT_TRUE(WIFEXITED(status))
            << "ended by signal " << WTERMSIG(status) << ": " << captured->err.text();
        const Json last = last_line(captured->out.text());
        ASSERT_TRUE(last.is_object()) << captured->out.text() << captured->err.text();
        if (std::string(c.answer) == "ok") {
            EXPECT_TRUE(last.contains("ok")) << last.dump();
            EXPECT_EQ(WEXITSTATUS(status), 0);
        } else {
            EXPECT_TRUE(last.contains("ok") || last.contains("error")) << last.dump();
            EXPECT_EQ(WEXITSTATUS(status), last.contains("ok") ? 0 : 1);
        }
    }
    fs::remove_all(home);
}

}  // namespace
}  // namespace rovu
