/*
 * Checks that both sandbox programs can be executed, runs bwrap once around /bin/true, and turns
 * the outcome into nothing or a cause with its text. web_sandbox_refusal() goes from the file
 * checks to the run, then gives the first complaint and the /proc/sys switches to
 * classify_refusal(). sandbox_off_notice() puts that result into words, with a program path and
 * profile such as running_executable() and installed_apparmor_profile() return. Nothing is kept
 * between calls, so a repeated check runs bwrap again.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/child_process.hpp"
#include "shell/web_sandbox.hpp"

namespace rovu {
namespace {

// The programs WebKitGTK runs for its sandbox, at the paths it was built with.
constexpr const char* BWRAP = "/usr/bin/bwrap";
constexpr const char* DBUS_PROXY = "/usr/bin/xdg-dbus-proxy";

// Skips lines that are empty once trailing spaces and carriage returns are gone: "\r\n\nbwrap:
// no\n" gives "bwrap: no". Empty when no line has text.
std::string first_line_of(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) return line.size() > 300 ? line.substr(0, 300) : line;
        start = end + 1;
    }
    return {};
}

// A switch that cannot be read comes back empty, which equals neither "0" nor "1", so
// classify_refusal() passes over it. getline drops the newline that would break those comparisons.
std::string read_switch(const char* path) {
    std::ifstream in(path);
    std::string value;
    if (in) std::getline(in, value);
    return value;
}

// The namespaces and the fresh /proc WebKit asks bwrap for; as an unprivileged user bwrap
// makes a user namespace to hold them, which is where a restricted machine refuses.
SpawnOptions bwrap_probe() {
    SpawnOptions options;
    // The root is bound read-only so that /bin/true and its libraries are found inside. That
    // program does nothing and succeeds, so a nonzero status points to the setup.
    options.argv = {BWRAP,
                    "--ro-bind",
                    "/",
                    "/",
                    "--dev",
                    "/dev",
                    "--proc",
                    "/proc",
                    "--unshare-uts",
                    "--unshare-ipc",
                    "--unshare-pid",
                    "--unshare-net",
                    "--die-with-parent",
                    "--",
                    "/bin/true"};
    options.stdout_mode = OutputMode::discard;
    return options;
}

// `text` as one word for a POSIX shell.
std::string shell_word(const std::string& text) {
    std::string word = "'";
    // Single quotes cannot be escaped inside single quotes, so each one closes the word, adds an
    // escaped quote and reopens it: a'b becomes 'a'\''b'.
    for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// A path AppArmor takes between double quotes as it is.
bool plain_profile_path(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    // Unsigned, because bytes of non-ASCII letters would be negative in a signed char and count as
    // below 0x20.
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') return false;
    return true;
}

// An installed profile wins. An executable path that cannot be quoted, including the empty one of
// a failed running_executable(), gets the machine-wide switch instead of a profile of its own.
std::string apparmor_command(const std::string& executable,
                             const std::optional<std::string>& installed_profile) {
    if (installed_profile) return "run: sudo apparmor_parser -r " + *installed_profile;
    if (!plain_profile_path(executable))
        return "run (this lifts it for every program): sudo sysctl -w "
               "kernel.apparmor_restrict_unprivileged_userns=0";
    // Quoted twice: double quotes around the path for AppArmor, then shell_word() around the whole
    // profile for the shell.
    const std::string profile =
        "abi <abi/4.0>, profile rovu \"" + executable + "\" flags=(unconfined) { userns, }";
    return "run (it lasts until the next restart): echo " + shell_word(profile) +
           " | sudo apparmor_parser -r";
}

}  // namespace

std::string running_executable() {
    // The error_code overload reports failure without throwing.
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::optional<std::string> installed_apparmor_profile(const std::string& executable) {
    // Where the package puts the program, and where its postinst puts the profile.
    constexpr const char* PACKAGED = "/usr/lib/rovu/bin/rovu";
    constexpr const char* PROFILE = "/etc/apparmor.d/rovu";
    if (executable != PACKAGED || ::access(PROFILE, F_OK) != 0) return std::nullopt;
    return PROFILE;
}

UsernsSwitches UsernsSwitches::read() {
    return {read_switch("/proc/sys/kernel/apparmor_restrict_unprivileged_userns"),
            read_switch("/proc/sys/kernel/unprivileged_userns_clone"),
            read_switch("/proc/sys/user/max_user_namespaces")};
}

// Order decides: a restrict switch of "1" wins whatever bwrap said. With that switch "0", no uid
// map complaint, an empty clone switch and a limit of "0", the answer is no_userns_left.
SandboxBlock classify_refusal(const std::string& said, const UsernsSwitches& switches) {
    // Ubuntu's rule lets the namespace be made and then denies what is needed inside it: the
    // first thing bwrap does there is write its uid map.
    if (switches.apparmor_restrict == "1" ||
        said.find("setting up uid map: Permission denied") != std::string::npos)
        return SandboxBlock::apparmor_userns;
    if (switches.unprivileged_clone == "0") return SandboxBlock::userns_disabled;
    if (switches.max_namespaces == "0") return SandboxBlock::no_userns_left;
    return SandboxBlock::other;
}

std::optional<SandboxRefusal> web_sandbox_refusal() {
    // The probe never runs xdg-dbus-proxy, so this is the only test it gets.
    for (const char* program : {BWRAP, DBUS_PROXY})
        if (::access(program, X_OK) != 0)
            return SandboxRefusal{SandboxBlock::missing_program, program};
    CaptureOptions capture;
    capture.out = {0, 0};
    capture.err = {4096, 0};
    capture.deadline = SANDBOX_CHECK_LIMIT;
    auto ran = run_captured(bwrap_probe(), capture);
    // The run itself failed, so there is no complaint from bwrap to classify and the error's own
    // text is passed on.
    if (!ran) return SandboxRefusal{SandboxBlock::other, ran.error().text()};
    if (ran->timed_out) return SandboxRefusal{SandboxBlock::no_answer, {}};
    if (exited_with(ran->status, 0)) return std::nullopt;
    std::string said = first_line_of(ran->err.text());
    if (said.empty()) said = "bwrap ended with status " + std::to_string(ran->status);
    return SandboxRefusal{classify_refusal(said, UsernsSwitches::read()), said};
}

std::string sandbox_off_notice(const SandboxRefusal& refusal, const std::string& executable,
                               const std::optional<std::string>& installed_profile) {
    const std::string off = "rovu: WebKit's web-process sandbox is off for this run, because ";
    const std::string said = refusal.said.empty() ? "" : " (" + refusal.said + ")";
    switch (refusal.block) {
        case SandboxBlock::apparmor_userns:
            return off + "AppArmor does not let Rovu use user namespaces here" + said +
                   "; to let it, " + apparmor_command(executable, installed_profile);
        case SandboxBlock::userns_disabled:
            return off + "this kernel does not let programs make user namespaces" + said +
                   "; to let them, run: sudo sysctl -w kernel.unprivileged_userns_clone=1";
        case SandboxBlock::no_userns_left:
            return off + "this system allows no user namespaces" + said +
                   "; to allow them, run: sudo sysctl -w user.max_user_namespaces=10000";
        case SandboxBlock::missing_program:
            // Here `said` is a path and becomes the subject of the sentence, not a remark in
            // brackets.
            return off + refusal.said +
                   " is not installed; your distribution's bubblewrap and xdg-dbus-proxy "
                   "packages bring what it needs";
        case SandboxBlock::no_answer:
            return off + std::string(BWRAP) + " did not answer within " +
                   std::to_string(SANDBOX_CHECK_LIMIT.count() / 1000) + " s";
        // Leaves the switch for the general sentence below; without a default, compilers can warn
        // about an unhandled enumerator.
        case SandboxBlock::other:
            break;
    }
    return off + std::string(BWRAP) + " cannot build it here" + said;
}

}  // namespace rovu
