#include "discovery/node_major_version.hpp"

#include <limits>

namespace rovu {

std::optional<std::uint32_t> node_major_version(std::string_view answer) {
    while (answer.starts_with('v')) answer.remove_prefix(1);
    std::string_view major = answer.substr(0, answer.find('.'));
    if (major.starts_with('+')) major.remove_prefix(1);
    if (major.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : major) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace rovu
