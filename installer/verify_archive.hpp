#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "host/app_handle.hpp"

namespace rovu {

enum class Verdict { match, mismatch };

// Reports "checking", then compares the archive's SHA-256 (by shasum, else sha256sum) with
// `pinned_sha256` byte for byte. A mismatch removes the archive; a failure is a message that
// ends the install (the tool missing, or the checksum command failing).
Result<Verdict> verify_archive(AppHandle& app, const std::filesystem::path& file,
                               const std::string& pinned_sha256, const std::string& url,
                               std::uint64_t total);

}  // namespace rovu
