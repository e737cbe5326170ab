#include "shell/gtk/webkit_folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_path.hpp"
#include "base/private_dir.hpp"
#include "base/proc_stat.hpp"
#include "base/remove_tree.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "base/whole_file.hpp"

namespace rovu {
namespace {

// The folder WebKit's sandbox keeps its per-process folders in: GLib's runtime folder, as
// g_get_user_runtime_dir() finds it (and, without XDG_RUNTIME_DIR, makes it). Worked out here
// without GLib, so that it can be looked at before GLib makes it.
std::string runtime_dir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return runtime;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && *cache) return cache;
    return (home_dir() / ".cache").string();
}

// A path through a file: where the sandbox would fail. A missing folder it skips.
bool runs_through_a_file(const char* path) {
    struct stat info {};
    if (::stat(path, &info) == 0) return !S_ISDIR(info.st_mode);
    return errno == ENOTDIR;
}

// WebKit names files a few hundred bytes deep below its folders (its cache's records, its
// storage's databases); a folder this long leaves them room within PATH_MAX.
constexpr std::size_t LONGEST_WEBKIT_FOLDER = PATH_MAX - 512;

// A folder WebKit can take: it reads the path as UTF-8 text, and makes a path it cannot read,
// or one too long for what it puts below it, relative to the working folder.
bool webkit_can_take(const fs::path& folder) {
    return is_valid_utf8(folder.native()) && folder.native().size() <= LONGEST_WEBKIT_FOLDER;
}

std::optional<fs::path> website_data_dir() {
    const fs::path home = home_dir();
    if (home.empty() || home.is_relative() || !webkit_can_take(home / ".rovu" / "webview"))
        return std::nullopt;
    // The installer's rule for ~/.rovu: WebKit keeps cookies and storage here.
    const fs::path rovu = home / ".rovu";
    const fs::path webview = rovu / "webview";
    auto opened = open_private_dir(rovu);
    if (!opened || !open_private_dir_at(opened->get(), "webview", webview)) return std::nullopt;
    return webview;
}

bool is_there(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// True for "webkit-PID-N", this process's PID and any N.
bool is_ours(const char* name, const std::string& prefix) {
    if (std::string_view(name).substr(0, prefix.size()) != prefix) return false;
    const char* rest = name + prefix.size();
    if (!*rest) return false;
    for (; *rest; ++rest)
        if (*rest < '0' || *rest > '9') return false;
    return true;
}

// This process's descendants, parents before children; a few thousand at most.
std::vector<pid_t> descendants() {
    std::vector<pid_t> family = tree_of(0);
    family.erase(family.begin());
    return family;
}

bool is_live(pid_t pid) {
    ProcStat stat;
    return read_proc_stat(pid, stat) && stat.state != 'Z';
}

bool is_bwrap(pid_t pid) {
    return read_small_file("/proc/" + std::to_string(pid) + "/comm") == "bwrap\n";
}

// True once bwrap `pid` has started what it runs: a descendant that is not bwrap itself.
// Its folders and sockets are bound by then.
bool sandbox_started(pid_t pid) {
    std::vector<pid_t> below = children_of(pid);
    for (std::size_t i = 0; i < below.size() && i < 64; ++i) {
        if (!is_bwrap(below[i])) return true;
        for (const pid_t child : children_of(below[i])) below.push_back(child);
    }
    return false;
}

// A web process's sandbox among `family` that is still being built: bwrap, for anything but a
// bus proxy, that has not started the web process yet. It binds the proxies' sockets into the
// sandbox as it is built, and WebKit aborts the whole application when it cannot.
bool web_sandbox_starting(const std::vector<pid_t>& family) {
    for (const pid_t pid : family) {
        if (!is_bwrap(pid) || !is_live(pid)) continue;
        const std::string command = read_small_file("/proc/" + std::to_string(pid) + "/cmdline");
        if (command.find("xdg-dbus-proxy") == std::string::npos && !sandbox_started(pid))
            return true;
    }
    return false;
}

// The sockets in `folder` that WebKit's bus proxies among `family` listen on; /proc/net/unix
// names the path each socket is bound to.
std::vector<std::string> bus_proxy_sockets(const std::vector<pid_t>& family,
                                           const std::string& folder) {
    std::set<std::string> inodes;
    for (const pid_t pid : family) {
        const std::string proc = "/proc/" + std::to_string(pid);
        if (read_small_file(proc + "/comm") != "xdg-dbus-proxy\n") continue;
        DIR* fds = ::opendir((proc + "/fd").c_str());
        if (!fds) continue;
        while (const dirent* entry = ::readdir(fds)) {
            char target[64];
            const std::string link = proc + "/fd/" + entry->d_name;
            const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
            if (length <= 0) continue;
            const std::string_view text(target, static_cast<std::size_t>(length));
            if (text.starts_with("socket:[") && text.ends_with("]"))
                inodes.emplace(text.substr(8, text.size() - 9));
        }
        ::closedir(fds);
    }
    // "Num RefCount Protocol Flags Type St Inode Path", one socket a line.
    std::vector<std::string> sockets;
    const std::string table = read_small_file("/proc/net/unix");
    std::size_t start = 0;
    while (start < table.size()) {
        std::size_t end = table.find('\n', start);
        if (end == std::string::npos) end = table.size();
        const std::string line = table.substr(start, end - start);
        start = end + 1;
        char inode[32] = {}, path[4096] = {};
        if (std::sscanf(line.c_str(), "%*s %*s %*s %*s %*s %*s %31s %4095s", inode, path) != 2)
            continue;
        if (inodes.count(inode) && std::string_view(path).starts_with(folder + "/"))
            sockets.emplace_back(path);
    }
    return sockets;
}

}  // namespace

void SandboxLeftovers::notice() {
    runtime_ = runtime_dir();
    const std::string& runtime = runtime_;
    runtime_was_there_ = is_there(runtime);
    flatpak_was_there_ = is_there(runtime + "/.flatpak");
    webkitgtk_was_there_ = is_there(runtime + "/webkitgtk");
    noticed_ = true;
}

void SandboxLeftovers::remove() const {
    // GLib's answer now: where WebKit did put them.
    const std::string runtime = g_get_user_runtime_dir();
    if (!noticed_ || runtime != runtime_) return;
    UniqueFd flatpak(
        ::open((runtime + "/.flatpak").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (flatpak) {
        const std::string prefix = "webkit-" + std::to_string(::getpid()) + "-";
        if (DIR* listing = ::fdopendir(::fcntl(flatpak.get(), F_DUPFD_CLOEXEC, 0))) {
            std::vector<std::string> ours;
            while (const dirent* entry = ::readdir(listing))
                if (is_ours(entry->d_name, prefix)) ours.emplace_back(entry->d_name);
            ::closedir(listing);
            for (const std::string& name : ours) remove_tree_at(flatpak.get(), name);
        }
    }
    // WebKit removes these as it ends, which a process that ends with _exit never does; the
    // proxies listen on them until this process is gone. A web process's sandbox still being
    // built (a page reloaded as the application ends) may yet bind them: a socket left behind
    // costs nothing, one taken from it ends the application with an abort.
    const std::vector<pid_t> family = descendants();
    if (!web_sandbox_starting(family))
        for (const std::string& socket : bus_proxy_sockets(family, runtime + "/webkitgtk"))
            ::unlink(socket.c_str());
    // rmdir removes only an empty folder, and never through a link.
    if (!flatpak_was_there_) ::rmdir((runtime + "/.flatpak").c_str());
    if (!webkitgtk_was_there_) ::rmdir((runtime + "/webkitgtk").c_str());
    if (!runtime_was_there_) ::rmdir(runtime.c_str());
}

bool sandbox_runtime_usable(const std::string& runtime) {
    // The bus proxies' sockets, "webkitgtk/bus-proxy-XXXXXX", need a unix socket address.
    const std::size_t socket_path = runtime.size() + std::strlen("/webkitgtk/bus-proxy-XXXXXX");
    return is_valid_utf8(runtime) && socket_path < sizeof(sockaddr_un::sun_path);
}

WebKitFolders webkit_folders() {
    const char* home = std::getenv("HOME");
    // Without HOME, GLib takes the home folder from the user database.
    const bool home_usable = !home || !*home || !runs_through_a_file(home);
    const std::string runtime = runtime_dir();
    WebKitFolders folders{home_usable ? website_data_dir() : std::nullopt,
                          home_usable && sandbox_runtime_usable(runtime), std::nullopt};
    if (home_usable && !folders.sandbox) folders.sandbox_refused_by = runtime;
    return folders;
}

}  // namespace rovu
