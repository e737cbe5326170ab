#include "installer/install_record.hpp"

#include <mutex>
#include <string_view>

#include "base/clock.hpp"
#include "base/whole_file.hpp"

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
    // A full disk leaves the old record, and a link at the record's name is replaced rather
    // than written through. The record never changes an install's result.
    (void)replace_file_whole(file, to_compact_json(record), 0666);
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
