#pragma once
// The shell's own refusals, worded exactly as pages and support tools expect them.
#include <string>
#include <string_view>

namespace rovu {

inline std::string command_not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

inline std::string command_not_allowed(std::string_view name) {
    return "Command " + std::string(name) + " not allowed by ACL";
}

}  // namespace rovu
