// The display-free rules of the page bridge: which calls carry the launch's secret, and
// which built-ins the application's permission set lets through in which window.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/app_config.hpp"
#include "shell/bridge.hpp"
#include "shell/permissions.hpp"

namespace rovu {

// The configuration refers to the embedded pages; this test needs none of them.
PageTable app_pages() {
    return {};
}

namespace {

const std::string SECRET = "0123456789abcdef0123456789abcdef";

TEST(ReadBridgeCall, OnlyTheExactSecretPasses) {
    struct Case {
        const char* message;
        std::optional<std::string> error;  // nothing: the call is read
    };
    const Case cases[] = {
        {R"({"secret":"0123456789abcdef0123456789abcdef","name":"node_status","args":{"a":1}})",
         std::nullopt},
        {R"({"name":"node_status"})", command_not_allowed("node_status")},
        {R"({"secret":"guess","name":"node_status"})", command_not_allowed("node_status")},
        {R"({"secret":"0123456789abcdef0123456789abcde","name":"x"})", command_not_allowed("x")},
        {R"({"secret":"0123456789abcdef0123456789abcdef0","name":"x"})", command_not_allowed("x")},
        {R"({"secret":"0123456789ABCDEF0123456789abcdef","name":"x"})", command_not_allowed("x")},
        {R"({"secret":7,"name":"x"})", command_not_allowed("x")},
        {R"({"secret":"0123456789abcdef0123456789abcdef","name":42})",
         "not a call: a command name must be a string"},
        {R"("node_status")", "not a call: a command name must be a string"},
        {"not json", "not a call: a command name must be a string"},
    };
    for (const Case& c : cases) {
        const auto call = read_bridge_call(c.message, SECRET);
        if (c.error) {
            ASSERT_FALSE(call) << c.message;
            EXPECT_EQ(call.error(), *c.error) << c.message;
        } else {
            ASSERT_TRUE(call) << c.message << ": " << call.error();
            EXPECT_EQ(call->name, "node_status");
            EXPECT_EQ(call->args, (Json{{"a", 1}}));
        }
    }
    // Without a secret of its own the shell accepts nothing, not even an empty one.
    EXPECT_FALSE(read_bridge_call(R"({"secret":"","name":"x"})", ""));
}

// The script is the one place the secret is written into; whatever text it is, it must land
// there whole, as one string literal, and every placeholder must be filled in.
TEST(BridgeScript, CarriesTheSecretIntactWhateverItSays) {
    const std::string secrets[] = {
        SECRET,
        "LISTEN UNLISTEN CHANNEL SECRET",
        "@LISTEN@ @UNLISTEN@ @CHANNEL@ @SECRET@",
        "a\"quote'@@</script>\u2028",
    };
    for (const std::string& secret : secrets) {
        const std::string script = bridge_script(secret);
        const std::string literal = Json(secret).dump(-1, ' ', true);
        EXPECT_NE(script.find("const secret = " + literal + ";\n"), std::string::npos) << secret;
        EXPECT_NE(script.find("messageHandlers[\"rovu\"]"), std::string::npos) << secret;
        EXPECT_NE(script.find("invoke(\"shell.event.listen\", {"), std::string::npos) << secret;
        EXPECT_NE(script.find("invoke(\"shell.event.unlisten\", {"), std::string::npos) << secret;
    }
}

TEST(MakeBridgeSecret, IsFreshEachTime) {
    const auto first = make_bridge_secret(), second = make_bridge_secret();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 32u);
    EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(*first, *second);
}

TEST(PermissionSet, AllowsEventsInTheGrantedWindowsAndNothingElse) {
    const PermissionGrant grant = app_context().permissions;
    struct Case {
        const char* window;
        const char* name;
        bool refused;
    };
    const Case cases[] = {
        {"main", "shell.event.listen", false},
        {"main", "shell.event.unlisten", false},
        {"main", "shell.event.emit", false},
        {"main", "shell.event.emit_to", false},
        {"testmode", "shell.event.listen", false},
        {"other", "shell.event.listen", true},
        {"main", "shell.window.set_size", true},
        {"main", "shell.window.close", true},
        {"main", "shell.app.exit", true},
        {"main", "shell.tray.new", true},
        // Not built-ins: the command table decides about these.
        {"main", "node_status", false},
        {"other", "faults_get", false},
        {"main", "Shell.Event.Listen", false},
    };
    for (const Case& c : cases) {
        const auto refusal = permission_refusal(grant, c.window, c.name);
        EXPECT_EQ(refusal.has_value(), c.refused) << c.window << " " << c.name;
        if (refusal) {
            EXPECT_EQ(*refusal, command_not_allowed(c.name));
        }
    }
    // Every built-in but the four event functions is refused to the main window.
    int allowed = 0;
    for (const auto name : built_in_commands()) {
        allowed += !permission_refusal(grant, "main", name).has_value();
    }
    EXPECT_EQ(allowed, 4);
}

TEST(AppContext, IsConsistentAndRejectsWhatTheShellCannotShow) {
    AppContext context = app_context();
    const EmbeddedPage index{"/index.html", nullptr, 0, 0};
    context.pages = PageTable(&index, 1);
    EXPECT_TRUE(check_app_context(context));

    AppContext missing_page = context;
    missing_page.windows.front().start_page = "/start.html";
    EXPECT_EQ(check_app_context(missing_page).error(),
              "the start page /start.html of window main is not an embedded page file");

    AppContext too_small = context;
    too_small.windows.front().width = 800;
    EXPECT_EQ(check_app_context(too_small).error(), "window main is smaller than its minimum size");

    AppContext no_window = context;
    no_window.windows.clear();
    EXPECT_EQ(check_app_context(no_window).error(), "the application has no window");
}

}  // namespace
}  // namespace rovu
