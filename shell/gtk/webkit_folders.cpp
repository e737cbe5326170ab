#include "shell/gtk/webkit_folders.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/byte_path.hpp"

namespace rovu {
namespace {

// `dir` is (or has just become) a directory owned by this user.
bool own_directory(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    return ::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// A path through a file: where the sandbox would fail. A missing folder it skips.
bool runs_through_a_file(const char* path) {
    struct stat info {};
    if (::stat(path, &info) == 0) return !S_ISDIR(info.st_mode);
    return errno == ENOTDIR;
}

std::optional<fs::path> website_data_dir() {
    const fs::path home = home_dir();
    if (home.empty() || home.is_relative()) return std::nullopt;
    const fs::path rovu = home / ".rovu";
    const fs::path webview = rovu / "webview";
    if (!own_directory(rovu) || !own_directory(webview)) return std::nullopt;
    return webview;
}

}  // namespace

WebKitFolders webkit_folders() {
    const char* home = std::getenv("HOME");
    // Without HOME, GLib takes the home folder from the user database.
    const bool sandbox = !home || !*home || !runs_through_a_file(home);
    return {sandbox ? website_data_dir() : std::nullopt, sandbox};
}

}  // namespace rovu
