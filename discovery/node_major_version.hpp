#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace rovu {

// A usable runtime answers -v with at least this major version.
inline constexpr std::uint32_t MIN_NODE_MAJOR = 18;

// The major version in a trimmed -v answer: leading lower-case "v"s dropped, the text before
// the first "." read as an unsigned 32-bit decimal with an optional "+". Nothing when that
// text is empty, holds anything else, or overflows.
std::optional<std::uint32_t> node_major_version(std::string_view answer);

}  // namespace rovu
