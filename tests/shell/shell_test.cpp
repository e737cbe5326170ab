// The page bridge in the real WebKit: the test pages drive it from the application's own
// origin and from a page on 127.0.0.1, the event loop runs until they are done, and the
// tests then judge what each side saw.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/app_config.hpp"
#include "app/command_table.hpp"
#include "installer/install_plan.hpp"
#include "launcher/cli_address.hpp"
#include "launcher/running.hpp"
#include "loopback_server.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/pages.hpp"

namespace rovu {

PageTable shell_test_pages();

namespace {

constexpr int TICKS = 1000;
// Quotes, a closing script tag, a non-ASCII letter and a line separator: everything that
// breaks a payload spliced carelessly into script text.
const std::string TRICKY = "say \"hi\" </script> é \u2028 end";
const std::string FAILURE = "it went wrong — \"quoted\" é";
// A system's text in an 8-bit locale ("périphérique" in ISO 8859-1) and a broken sequence.
const std::string FAILURE_BYTES = "p\xE9riph\xE9rique \xC3 (os error 28)";
// Addresses a CLI may print, each with what WebKit must make of it.
const char* const ADDRESSES[] = {
    "http://LOCALHOST:41234/",          "http://127.0.0.1:41234/?q=\"x\"",
    "http://127.0.0.1:41234/#<b>",      "http://127.0.0.1:41234/{start}",
    "http://127.0.0.1:80/a/./b/../c",   "HTTP://[::1]:00041234?q='a'&b=`c`#`{}`",
    "http://127.0.0.1:5/caf\xC3\xA9 x", "https://localhost:443/%2e%2E/%7b",
};

// What the run saw, filled on the main loop and by the loopback server's thread.
struct Observed {
    std::mutex mutex;
    std::vector<std::string> calls;  // every name that reached the command handler
    std::vector<Json> reports;
    bool timed_out = false;
    // The native side brought the window back after this many reports.
    bool reopened = false;
    std::size_t reports_before_reopen = 0;
};
Observed observed;
std::unique_ptr<test::LoopbackServer> server;

std::string read_text(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool test_command(AppHandle& app, std::string_view name, const Json& args, CallReply& reply) {
    if (name == "echo") {
        reply(to_ordered(args));
    } else if (name == "fail") {
        reply(fail(FAILURE));
    } else if (name == "foreign_url") {
        // As start_connect does: the window may leave for this address, and only for it.
        app.arm_handover(server->origin() + "/foreign.html");
        reply(OrderedJson(server->origin() + "/foreign.html"));
    } else if (name == "fail_bytes") {
        reply(fail(FAILURE_BYTES));
    } else if (name == "fail_empty") {
        reply(fail(""));
    } else if (name == "fail_nul") {
        reply(fail(std::string("before\0after", 12)));
    } else if (name == "canonical_addresses") {
        OrderedJson pairs = OrderedJson::array();
        for (const char* address : ADDRESSES)
            pairs.push_back({address, canonical_cli_address(address)});
        reply(pairs);
    } else if (name == "unarmed_url") {
        reply(OrderedJson(server->origin() + "/unarmed"));
    } else if (name == "report") {
        {
            std::lock_guard lock(observed.mutex);
            observed.reports.push_back(args);
        }
        reply(OrderedJson(nullptr));
    } else if (name == "start_ticks") {
        // From a thread of its own, as a command's progress would come.
        app.tasks().spawn([&app, reply] {
            for (int n = 0; n < TICKS; ++n) app.emit("tick", Json{{"n", n}, {"text", TRICKY}});
            reply(OrderedJson{{"count", TICKS}});
        });
    } else {
        return false;
    }
    return true;
}

AppContext test_context() {
    // The application's own permission set, window and content-security policy, with the
    // test's pages.
    AppContext context = app_context();
    context.pages = shell_test_pages();
    context.windows.front().title = "Rovu shell test";
    return context;
}

// Runs the pages to their end: the foreign page's last request, plus a moment in which a
// successful navigation back would have shown itself; then the native side brings the window
// back to its start page, whose page reports a second time through a fresh bridge. A minute
// at most.
int run_pages(SessionBus bus) {
    ShellBuilder builder(bus);
    builder.state().manage(std::make_shared<Running>());
    builder.state().manage(std::make_shared<InstallPlan>(pinned_plan()));
    builder.on_command([](AppHandle& app, std::string_view name, const Json& args,
                          const std::string&, CallReply reply) {
        {
            std::lock_guard lock(observed.mutex);
            observed.calls.emplace_back(name);
        }
        if (test_command(app, name, args, reply)) return true;
        return dispatch_command(app, name, args, std::move(reply));
    });
    auto shell = builder.build(test_context());
    if (!shell) {
        std::fprintf(stderr, "building the shell failed: %s\n", shell.error().c_str());
        return 1;
    }
    GtkShell* app = shell->get();
    g_timeout_add(
        100,
        +[](gpointer data) -> gboolean {
            using Clock = std::chrono::steady_clock;
            static const Clock::time_point started = Clock::now();
            static std::optional<Clock::time_point> finished;
            const auto now = Clock::now();
            if (!finished)
                for (const auto& request : server->requests())
                    if (request.path == "/still-here") finished = now;
            std::size_t reports;
            {
                std::lock_guard lock(observed.mutex);
                reports = observed.reports.size();
            }
            if (finished && now - *finished > std::chrono::seconds(4) && !observed.reopened) {
                observed.reports_before_reopen = reports;
                observed.reopened = true;
                static_cast<GtkShell*>(data)->reopen_start_page();
            }
            const bool settled = observed.reopened && reports > observed.reports_before_reopen;
            if (!settled && now - started < std::chrono::seconds(60)) return G_SOURCE_CONTINUE;
            observed.timed_out = !settled;
            static_cast<GtkShell*>(data)->quit();
            return G_SOURCE_REMOVE;
        },
        app);
    return app->run([](AppHandle&, AppEvent) {});
}

Json the_report() {
    std::lock_guard lock(observed.mutex);
    return observed.reports.empty() ? Json() : observed.reports.front();
}

Json rejection(const std::string& text) {
    return Json{{"error", text}, {"type", "string"}};
}

TEST(PageBridge, RanToItsEnd) {
    EXPECT_FALSE(observed.timed_out);
    const Json report = the_report();
    ASSERT_TRUE(report.is_object()) << "the test page never reported";
    EXPECT_EQ(report["bridge"], "object");
    EXPECT_EQ(report["members"], Json::array({"invoke", "listen"}));
    for (const auto& [key, value] : report.items())
        EXPECT_FALSE(key.ends_with("_threw")) << key << ": " << value;
}

TEST(PageBridge, InvokeResolvesWithJsonAndRejectsWithThePlainMessage) {
    const Json report = the_report();
    EXPECT_EQ(
        report["echo"],
        (Json{{"ok", {{"text", "é \"quoted\" </script>"}, {"n", {1, 2, {{"deep", nullptr}}}}}}}));
    EXPECT_EQ(report["echo_without_args"], (Json{{"ok", Json::object()}}));
    EXPECT_EQ(report["fail"], rejection(FAILURE));
}

TEST(PageBridge, NamesOutsideTheCommandTableAreNotFound) {
    const Json names = the_report()["names"];
    for (const char* name : {"faults_get", "Node_Status", "NODE_STATUS", "Install_Node",
                             "start_Connect", "node_status ", "", "shell.window.teleport"})
        EXPECT_EQ(names[name], rejection(command_not_found(name))) << "name [" << name << "]";
    // The real command table took the exact name, whatever the command then answered.
    ASSERT_TRUE(names.contains("node_status"));
    EXPECT_NE(names["node_status"], rejection(command_not_found("node_status")));
}

TEST(PageBridge, BuiltInsOutsideThePermissionSetAreRefusedWhileEventsAreAllowed) {
    const Json report = the_report();
    for (const char* name : {"shell.window.set_size", "shell.window.close", "shell.app.exit"})
        EXPECT_EQ(report["built_ins"][name], rejection(command_not_allowed(name))) << name;
    EXPECT_EQ(report["listen"], "function");
    EXPECT_EQ(report["witness_saw_last"], true);
    // Emitted to everyone and to this window arrive; to another target, or after
    // unlistening, nothing does.
    EXPECT_EQ(report["pings"], (Json{{{"event", "ping"}, {"payload", {{"n", 1}}}},
                                     {{"event", "ping"}, {"payload", {{"n", 2}}}}}));
}

TEST(PageBridge, EventsFromAWorkerThreadArriveInOrderAndIntact) {
    const Json ticks = the_report()["ticks"];
    EXPECT_EQ(ticks["count"], TICKS);
    EXPECT_EQ(ticks["first_out_of_order"], -1);
    EXPECT_EQ(ticks["last_text"], TRICKY);
}

TEST(PageBridge, NoFrameLoadsAndACallWithoutTheSecretIsRefused) {
    const Json report = the_report();
    EXPECT_EQ(report["frame_blocked_by"], "frame-src");
    EXPECT_EQ(report["forged"], command_not_allowed("frame_echo"));
    std::lock_guard lock(observed.mutex);
    EXPECT_EQ(std::count(observed.calls.begin(), observed.calls.end(), "frame_echo"), 0);
}

TEST(PageBridge, AFailureRejectsWithTextWhateverItsMessageHolds) {
    const Json failures = the_report()["failures"];
    EXPECT_EQ(failures["fail_bytes"], rejection("p\uFFFDriph\uFFFDrique \uFFFD (os error 28)"));
    EXPECT_EQ(failures["fail_empty"], rejection("the command failed without saying why"));
    EXPECT_EQ(failures["fail_nul"], rejection("before after"));
}

TEST(Handover, TheLaunchersFormOfAnAddressIsWebKitsOwn) {
    const Json addresses = the_report()["addresses"];
    ASSERT_EQ(addresses.size(), std::size(ADDRESSES));
    for (const Json& row : addresses)
        EXPECT_EQ(row["canonical"], row["webkit"]) << "given " << row["given"];
}

TEST(PageFiles, ServedWithTheirContentTypesAndNotFoundOtherwise) {
    EXPECT_EQ(the_report()["pages"], (Json{{"document_type", "text/html"},
                                           {"script_status", 200},
                                           {"script_type", "text/javascript"},
                                           {"missing_status", 404},
                                           {"module", "module loaded"}}));
}

TEST(ForeignOrigin, CanNeitherCallNorComeBack) {
    Json seen;
    bool still_here = false;
    for (const auto& request : server->requests()) {
        if (request.path == "/report") seen = Json::parse(request.body, nullptr, false);
        if (request.path == "/still-here")
            still_here = request.body == server->origin() + "/foreign.html";
    }
    EXPECT_EQ(seen, (Json{{"bridge", "undefined"},
                          {"channel", "undefined"},
                          {"forged", "refused"},
                          {"fetch", "failed"},
                          {"frame", "about:blank"}}));
    EXPECT_TRUE(still_here) << "the navigation back into the application was not refused";
    std::lock_guard lock(observed.mutex);
    EXPECT_EQ(observed.reports_before_reopen, 1u) << "the application's page ran again";
    EXPECT_EQ(std::count(observed.calls.begin(), observed.calls.end(), "foreign_echo"), 0)
        << "a call from the other origin reached the commands";
}

TEST(Navigation, NothingLeavesTheApplicationsPagesButTheArmedAddress) {
    EXPECT_EQ(the_report()["unarmed_stayed"], "rovu://app/index.html");
    for (const auto& request : server->requests())
        EXPECT_NE(request.path, "/unarmed") << "an unarmed navigation reached the other origin";
}

TEST(Navigation, OnlyTheNativeSideBringsTheWindowBackAndThenWithAWorkingBridge) {
    std::lock_guard lock(observed.mutex);
    ASSERT_TRUE(observed.reopened);
    ASSERT_EQ(observed.reports.size(), 2u) << "the start page did not come back, or not once";
    const Json& again = observed.reports.back();
    EXPECT_EQ(again["bridge"], "object");
    EXPECT_EQ(again["echo"], observed.reports.front()["echo"]);
    EXPECT_EQ(again["ticks"]["count"], TICKS) << "events reach the page that came back";
}

TEST(PageFiles, CarryTheContentSecurityPolicy) {
    EXPECT_EQ(the_report()["policy"], (Json{{"header", app_context().content_security_policy},
                                            {"eval", "blocked"},
                                            {"inline_script", "blocked"}}));
}

TEST(AppPages, AreTheWebFilesByteForByte) {
    for (const char* name : {"index.html", "boot.js", "testmode.html", "testmode.js"}) {
        const EmbeddedPage* page = find_page(app_pages(), std::string("/") + name);
        ASSERT_NE(page, nullptr) << name;
        auto bytes = unpack_page(*page);
        ASSERT_TRUE(bytes) << bytes.error();
        EXPECT_EQ(*bytes, read_text(std::string(ROVU_SOURCE_DIR "/web/") + name)) << name;
    }
    EXPECT_EQ(app_pages().size(), 4u);
    for (const char* path : {"/", "/index.htm", "/web/index.html", "index.html", "/INDEX.HTML"})
        EXPECT_EQ(find_page(app_pages(), path), nullptr) << path;
    EXPECT_EQ(content_type_of("/index.html"), "text/html");
    EXPECT_EQ(content_type_of("/boot.js"), "text/javascript");
}

}  // namespace
}  // namespace rovu

int main(int argc, char** argv) {
    // Before any thread starts, as the program does.
    const rovu::SessionBus bus = rovu::choose_session_bus();
    testing::InitGoogleTest(&argc, argv);
    rovu::server = std::make_unique<rovu::test::LoopbackServer>(
        rovu::read_text(ROVU_SOURCE_DIR "/tests/shell/foreign.html"));
    const int loop = rovu::run_pages(bus);
    if (loop != 0) std::fprintf(stderr, "the event loop ended with status %d\n", loop);
    const int result = RUN_ALL_TESTS();
    // Command workers are let go rather than joined; do not run destructors under them.
    std::fflush(nullptr);
    std::_Exit(result);
}
