#include "base/byte_path.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"

namespace rovu {
namespace {

std::vector<std::string_view> components(const std::string& native) {
    std::vector<std::string_view> parts;
    std::string_view rest = native;
    if (rest.starts_with('/')) parts.push_back("/");
    bool first = true;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        // A leading "." of a relative path is kept, as it makes the path relative on purpose.
        const bool keep_dot = first && parts.empty();
        if (!part.empty() && (part != "." || keep_dot)) parts.push_back(part);
        if (!part.empty()) first = false;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return parts;
}

}  // namespace

std::string display_path(const fs::path& path) {
    return lossy_utf8(path.native());
}

bool same_path(const fs::path& a, const fs::path& b) {
    return components(a.native()) == components(b.native());
}

fs::path home_dir() {
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home);
    // getpwuid_r with a buffer of the size the system suggests: getpwuid's static record
    // could be overwritten by another thread.
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found && found->pw_dir && *found->pw_dir) return fs::path(found->pw_dir);
    return fs::path();
}

}  // namespace rovu
