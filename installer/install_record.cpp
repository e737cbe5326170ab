#include "installer/install_record.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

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

void write_install_record(const std::filesystem::path& file, const Json& record) {
    const std::string text = to_compact_json(record);
    int fd;
    do {
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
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
