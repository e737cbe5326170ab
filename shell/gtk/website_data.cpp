#include "shell/gtk/website_data.hpp"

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

}  // namespace

std::optional<fs::path> private_website_data_dir() {
    const fs::path home = home_dir();
    if (home.empty() || home.is_relative()) return std::nullopt;
    const fs::path rovu = home / ".rovu";
    const fs::path webview = rovu / "webview";
    if (!own_directory(rovu) || !own_directory(webview)) return std::nullopt;
    return webview;
}

}  // namespace rovu
