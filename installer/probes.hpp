#pragma once
// Two header-only questions put to a source before anything is downloaded from it.
#include <cstdint>
#include <string>
#include <string_view>

namespace rovu {

// The final HTTP status of a header request to `url`, trimmed: "200", "404", "000" when no
// response came within the limits, empty when curl could not be run at all.
std::string probe_source(const std::string& url);

// The Content-Length the source announces for `url` (the last one along redirects), or 0
// when it announces none or cannot be asked.
std::uint64_t probe_size(const std::string& url);

// An announced size as awk printed it: an optional '+' then decimal digits only, without
// overflow; anything else is 0.
std::uint64_t parse_announced_size(std::string_view text);

}  // namespace rovu
