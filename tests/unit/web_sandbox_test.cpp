// The sandbox check's reading of a refusal, and the sentence it prints: the cause named from
// what bwrap said and the machine's switches, and a command that really lifts it.
#include "shell/web_sandbox.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace rovu {
namespace {

TEST(WebSandbox, NamesTheCauseFromTheSwitchesFirstAndThenFromWhatBwrapSaid) {
    const std::string uid_map = "bwrap: setting up uid map: Permission denied";
    const std::string no_ns =
        "bwrap: No permissions to creating new namespace, likely because the kernel does not "
        "allow non-privileged user namespaces.";
    struct Case {
        std::string said;
        UsernsSwitches switches;
        SandboxBlock block;
    };
    // Each row sets what bwrap said against three switch values. With the namespace message, a
    // first value of "1" means AppArmor, a second of "0" means namespaces are disabled, and a
    // third of "0" means none are left; otherwise the cause is other. The uid map message names
    // AppArmor even where the first switch reads "0".
    const Case cases[] = {
        {uid_map, {}, SandboxBlock::apparmor_userns},
        {uid_map, {"0", "", "15000"}, SandboxBlock::apparmor_userns},
        {no_ns, {"1", "", "15000"}, SandboxBlock::apparmor_userns},
        {no_ns, {"", "0", "15000"}, SandboxBlock::userns_disabled},
        {no_ns, {"", "1", "0"}, SandboxBlock::no_userns_left},
        {no_ns, {"0", "1", "15000"}, SandboxBlock::other},
        {"bwrap: Can't mount proc on /newroot/proc: Operation not permitted",
         {},
         SandboxBlock::other},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_refusal(c.said, c.switches), c.block) << c.said;
}

// Runs the part of `notice` from "echo " up to the pipe through a POSIX shell and answers what
// it prints: the profile the command hands to apparmor_parser.
std::string profile_piped_by(const std::string& notice) {
    const auto echo = notice.find("echo ");
    // The cut ends before the pipe, so the sudo part of the notice is not run and no profile is
    // loaded. Searching from the end keeps the whole echo command, whatever its quoted text holds.
    const auto pipe = notice.rfind(" | sudo apparmor_parser -r");
    if (echo == std::string::npos || pipe == std::string::npos || pipe < echo) return "(no pipe)";
    // Behind exec the shell runs the echo program and not its builtin, while still undoing the
    // quotes of the notice, which is what the test is after.
    const std::string command = "exec " + notice.substr(echo, pipe - echo);
    FILE* shell = ::popen(command.c_str(), "r");
    if (!shell) return "(no shell)";
    std::string printed;
    char buffer[512];
    // Reads until fread returns 0 and appends only the n bytes it got, since the buffer is not
    // terminated.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, shell)) > 0;)
        printed.append(buffer, n);
    ::pclose(shell);
    return printed;
}

TEST(WebSandbox, TheAppArmorCommandGivesThisProgramItsProfileWhateverItsPath) {
    const SandboxRefusal refusal{SandboxBlock::apparmor_userns,
                                 "bwrap: setting up uid map: Permission denied"};
    // A plain path, one with a space and one with an apostrophe. The last would end a
    // single-quoted shell string early if the command did not escape it.
    for (const std::string path :
         {"/opt/Rovu/bin/rovu", "/home/ann/My Apps/rovu", "/home/o'brien/rovu/bin/rovu"}) {
        const std::string notice = sandbox_off_notice(refusal, path, std::nullopt);
        // The path must come through the shell unchanged and in double quotes, with the newline
        // that echo adds.
        EXPECT_EQ(profile_piped_by(notice),
                  "abi <abi/4.0>, profile rovu \"" + path + "\" flags=(unconfined) { userns, }\n")
            << notice;
    }
}

TEST(WebSandbox, SaysWhatIsOffWhyAndWhatToRunInOneLine) {
    const std::string exe = "/usr/lib/rovu/bin/rovu";
    // because and command are pieces to be found in the notice and not the whole of it, so other
    // wording may change without touching the cases.
    struct Case {
        SandboxRefusal refusal;
        std::optional<std::string> profile;
        std::string because, command;
    };
    const Case cases[] = {
        {{SandboxBlock::apparmor_userns, "bwrap: setting up uid map: Permission denied"},
         "/etc/apparmor.d/rovu",
         "because AppArmor does not let Rovu use user namespaces here (bwrap: setting up uid "
         "map: Permission denied)",
         "run: sudo apparmor_parser -r /etc/apparmor.d/rovu"},
        // A path AppArmor cannot take quoted as it is: the restriction is named as a whole.
        {{SandboxBlock::apparmor_userns, ""},
         std::nullopt,
         "AppArmor",
         "sudo sysctl -w kernel.apparmor_restrict_unprivileged_userns=0"},
        {{SandboxBlock::userns_disabled, "bwrap: No permissions"},
         std::nullopt,
         "does not let programs make user namespaces (bwrap: No permissions)",
         "run: sudo sysctl -w kernel.unprivileged_userns_clone=1"},
        {{SandboxBlock::no_userns_left, ""},
         std::nullopt,
         "allows no user namespaces",
         "sudo sysctl -w user.max_user_namespaces=10000"},
        {{SandboxBlock::missing_program, "/usr/bin/xdg-dbus-proxy"},
         std::nullopt,
         "because /usr/bin/xdg-dbus-proxy is not installed",
         "bubblewrap and xdg-dbus-proxy"},
        {{SandboxBlock::no_answer, ""},
         std::nullopt,
         "/usr/bin/bwrap did not answer within 3 s",
         ""},
        {{SandboxBlock::other, "bwrap: Can't mount proc"},
         std::nullopt,
         "because /usr/bin/bwrap cannot build it here (bwrap: Can't mount proc)",
         ""},
    };
    for (const Case& c : cases) {
        // Only the AppArmor case without a profile gets the path with double quotes in it. Such a
        // path would close the quoted name in a profile early, so the notice has to offer the
        // sysctl command instead.
        const bool odd_path = c.refusal.block == SandboxBlock::apparmor_userns && !c.profile;
        const std::string notice =
            sandbox_off_notice(c.refusal, odd_path ? "/opt/\"rovu\"/rovu" : exe, c.profile);
        // rfind from position 0 makes this a test of how the notice begins.
        EXPECT_EQ(notice.rfind("rovu: WebKit's web-process sandbox is off for this run, ", 0), 0u)
            << notice;
        EXPECT_NE(notice.find(c.because), std::string::npos) << notice;
        EXPECT_NE(notice.find(c.command), std::string::npos) << notice;
        // What bwrap said is worked into the same sentence, so the notice stays a single line in a
        // log.
        EXPECT_EQ(notice.find('\n'), std::string::npos) << notice;
    }
}

}  // namespace
}  // namespace rovu
