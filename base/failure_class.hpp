#pragma once
// The lower-case failure classes that search reports use for a failed start.
#include <string_view>

namespace rovu {

// The class of errno value `code`, e.g. "permission denied" for EACCES and EPERM.
// Values without a class of their own are "uncategorized error".
std::string_view failure_class(int code);

// Classes that have no errno of their own but are reported in the same words.
inline constexpr std::string_view TIMED_OUT_CLASS = "timed out";
inline constexpr std::string_view NOT_FOUND_CLASS = "entity not found";

}  // namespace rovu
