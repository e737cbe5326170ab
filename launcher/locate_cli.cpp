#include "launcher/locate_cli.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>

#include "base/byte_path.hpp"
#include "base/child_process.hpp"
#include "base/os_error.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"

namespace rovu {
namespace {

namespace fs = std::filesystem;

// A marker is a line or two; anything far beyond that is not a marker (and a marker that
// is a device such as /dev/zero never ends).
constexpr std::size_t MAX_MARKER_BYTES = 64 << 10;

// The whole file as bytes, or the reason it could not be read.
expected<std::string, std::string> read_whole_file(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return unexpected(last_os_error().text());
    std::string content;
    char buffer[8192];
    for (;;) {
        const ssize_t n = read_retrying(fd.get(), buffer, sizeof buffer);
        if (n < 0) return unexpected(last_os_error().text());
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
        if (content.size() > MAX_MARKER_BYTES)
            return unexpected("larger than " + std::to_string(MAX_MARKER_BYTES) +
                              " bytes, which no marker is");
    }
    if (!is_valid_utf8(content))
        return unexpected(std::string("stream did not contain valid UTF-8"));
    return content;
}

bool exists_following_links(const fs::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::optional<std::string> marker_package_name(std::string_view marker) {
    constexpr std::string_view KEY = "\"package\"";
    const std::size_t key = marker.find(KEY);
    if (key == std::string_view::npos) return std::nullopt;
    // What follows it, up to its next occurrence or the end.
    std::string_view after = marker.substr(key + KEY.size());
    after = after.substr(0, after.find(KEY));
    const std::size_t open = after.find('"');
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = after.find('"', open + 1);
    // Without a second quote the name runs to the end of that text.
    const std::size_t length =
        close == std::string_view::npos ? std::string_view::npos : close - open - 1;
    return std::string(after.substr(open + 1, length));
}

Result<fs::path> locate_cli_in(const fs::path& resource_dir) {
    const fs::path cli_dir = resource_dir / "resources" / "cli";
    const fs::path marker = cli_dir / "bundled.json";
    auto text = read_whole_file(marker);
    if (!text)
        return fail("this app carries no CLI marker (" + display_path(marker) +
                    "): " + text.error());
    const auto package = marker_package_name(*text);
    if (!package) return fail("the CLI marker does not name a package");
    // A scoped name such as "@rovu/cli" is two folders deep, which appending it as a path gives.
    const fs::path entry = cli_dir / "node_modules" / *package / "dist" / "index.js";
    if (!exists_following_links(entry))
        return fail(
            "the bundled Rovu CLI is missing from this app \u2014 reinstall it (looked for " +
            display_path(entry) + ")");
    return entry;
}

Result<fs::path> locate_cli(AppHandle& app) {
    auto resource_dir = app.resource_dir();
    if (!resource_dir) return fail(resource_dir.error());
    return locate_cli_in(*resource_dir);
}

}  // namespace rovu
