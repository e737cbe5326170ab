#include "installer/install_record.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <utility>

#include "base/clock.hpp"

namespace rovu {

namespace {

Json common_members(std::string_view version, std::uint64_t ms, std::string_view state) {
    Json record = Json::object();
    record["at"] = unix_millis_now();
    record["by"] = "desktop";
    record["faults"] = Json::array();
    record["ms"] = ms;
    record["state"] = state;
    record["version"] = version;
    return record;
}

}  // namespace

Json success_record(std::string_view version, std::uint64_t bytes, std::uint64_t ms,
                    const std::vector<std::string>& refused, std::string_view source) {
    Json record = common_members(version, ms, "ok");
    record["bytes"] = bytes;
    record["refused"] = refused;
    record["source"] = source;
    return record;
}

Json failure_record(std::string_view version, std::uint64_t ms, std::string_view source,
                    std::string_view why) {
    Json record = common_members(version, ms, "fail");
    record["source"] = source;
    record["why"] = why;
    return record;
}

namespace {

bool write_all(int fd, std::string_view text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// A fresh file beside `file`, created exclusively (so never through a link that someone
// placed there) with the default permissions.
std::pair<int, std::filesystem::path> create_sibling(const std::filesystem::path& file) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path name = file;
        name += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        int fd;
        do {
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) return {fd, name};
        if (errno != EEXIST) break;
    }
    return {-1, {}};
}

}  // namespace

void write_install_record(const std::filesystem::path& file, const Json& record) {
    // Written whole or not at all: the new record goes to a file of its own and is renamed
    // over the old one. A full disk then leaves the old record, and a link at the record's
    // name is replaced rather than written through.
    const std::string text = to_compact_json(record);
    const auto [fd, temporary] = create_sibling(file);
    if (fd < 0) return;
    const bool whole = write_all(fd, text) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!whole || !closed || ::rename(temporary.c_str(), file.c_str()) != 0)
        ::unlink(temporary.c_str());
}

namespace {

std::mutex source_mutex;
std::optional<std::string> source;

}  // namespace

void set_last_verified_source(std::optional<std::string> host) {
    std::lock_guard lock(source_mutex);
    source = std::move(host);
}

std::optional<std::string> last_verified_source() {
    std::lock_guard lock(source_mutex);
    return source;
}

}  // namespace rovu
