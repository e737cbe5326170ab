#pragma once
// ~/.rovu/node-install.json: what the latest install attempt came to. Nothing in the
// application reads it back; it is there for people and support.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace rovu {

// state "ok": the source used (its host), its announced size and the sources refused first.
Json success_record(std::string_view version, std::uint64_t bytes, std::uint64_t ms,
                    const std::vector<std::string>& refused, std::string_view source);

// state "fail": the message the command failed with, and the last verified source.
Json failure_record(std::string_view version, std::uint64_t ms, std::string_view source,
                    std::string_view why);

// Writes `record` compactly to a new file beside `file` and renames it over `file`: the
// record is replaced whole or not at all, never written through a link. A failed write is
// ignored (and leaves the old record): the record never changes an install's result.
void write_install_record(const std::filesystem::path& file, const Json& record);

// The host of the last archive that passed the checksum in this process. Never cleared, so
// a later failure record can still name where a good copy came from.
void set_last_verified_source(std::optional<std::string> host);
std::optional<std::string> last_verified_source();

}  // namespace rovu
