#include "shell/gtk/webkit_folders.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/byte_path.hpp"
#include "base/private_dir.hpp"

namespace rovu {
namespace {

// A path through a file: where the sandbox would fail. A missing folder it skips.
bool runs_through_a_file(const char* path) {
    struct stat info {};
    if (::stat(path, &info) == 0) return !S_ISDIR(info.st_mode);
    return errno == ENOTDIR;
}

std::optional<fs::path> website_data_dir() {
    const fs::path home = home_dir();
    if (home.empty() || home.is_relative()) return std::nullopt;
    // The installer's rule for ~/.rovu: WebKit keeps cookies and storage here.
    const fs::path rovu = home / ".rovu";
    const fs::path webview = rovu / "webview";
    auto opened = open_private_dir(rovu);
    if (!opened || !open_private_dir_at(opened->get(), "webview", webview)) return std::nullopt;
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
