#pragma once
// Whether WebKit's web-process sandbox can be built here. WebKitGTK builds it with bubblewrap
// (/usr/bin/bwrap: a user namespace with fresh mount, pid, network, IPC and UTS namespaces and
// a fresh /proc) and proxies the buses into it with /usr/bin/xdg-dbus-proxy. Where it cannot,
// WebKit does not fall back: it aborts the whole application before any window shows (Ubuntu
// 24.04 and later, whose AppArmor lets unprivileged programs create user namespaces but not
// use them). Asked once before the first view, the window can instead start without it.
#include <chrono>
#include <optional>
#include <string>

namespace rovu {

// Why the sandbox cannot be built.
enum class SandboxBlock {
    apparmor_userns,  // AppArmor restricts unprivileged user namespaces (Ubuntu 24.04 on)
    userns_disabled,  // the kernel's switch for unprivileged user namespaces is off
    no_userns_left,   // the user-namespace limit is 0
    missing_program,  // bwrap or xdg-dbus-proxy is not installed
    no_answer,        // bwrap did not end within the bound
    other,            // bwrap refused for a reason of its own, which it said
};

struct SandboxRefusal {
    SandboxBlock block = SandboxBlock::other;
    std::string said;  // bwrap's first line of complaint, or the missing program's path
};

// What the machine says about user namespaces, read from /proc/sys (empty when absent).
struct UsernsSwitches {
    std::string apparmor_restrict;   // kernel.apparmor_restrict_unprivileged_userns
    std::string unprivileged_clone;  // kernel.unprivileged_userns_clone (Debian's older kernels)
    std::string max_namespaces;      // user.max_user_namespaces
    static UsernsSwitches read();
};

// The bound of the check: bwrap answers in a few milliseconds where it works.
inline constexpr std::chrono::milliseconds SANDBOX_CHECK_LIMIT{3000};

// Runs bwrap once the way WebKit needs it, bounded; nothing when the sandbox can be built.
std::optional<SandboxRefusal> web_sandbox_refusal();

// Names the cause from what bwrap said and the machine's switches.
SandboxBlock classify_refusal(const std::string& said, const UsernsSwitches& switches);

// The running program's path (/proc/self/exe), empty when it cannot be read.
std::string running_executable();

// The AppArmor profile the Debian package installs for `executable`, when it is that
// package's program and the profile is there.
std::optional<std::string> installed_apparmor_profile(const std::string& executable);

// The one plain sentence for standard error: what is off, why, and the command that lifts
// the restriction for Rovu. `executable` is the running program's path; `installed_profile`
// the AppArmor profile the package installed for it, when there is one.
std::string sandbox_off_notice(const SandboxRefusal& refusal, const std::string& executable,
                               const std::optional<std::string>& installed_profile);

}  // namespace rovu
