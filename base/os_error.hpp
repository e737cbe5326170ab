#pragma once
// Operating-system errors as the user reads them: "No such file or directory (os error 2)",
// and the lower-case failure classes that search reports use for a failed start.
#include <string>
#include <string_view>

namespace rovu {

struct OsError {
    int code = 0;
    // The system's text followed by " (os error N)".
    std::string text() const;
};

// The text for errno value `code`, in the form above, always UTF-8 whatever the locale.
std::string os_error_text(int code);

// A text of the C library's (an error text, a message in the user's language) as UTF-8: taken
// as it is when it is UTF-8 already, converted from the locale's character set otherwise, and
// whatever cannot be read either way replaced by U+FFFD.
std::string system_text_as_utf8(std::string_view text);

// The current errno, captured before anything else can change it.
OsError last_os_error();

// The class of errno value `code`, e.g. "permission denied" for EACCES and EPERM.
// Values without a class of their own are "uncategorized error".
std::string_view failure_class(int code);

// Classes that have no errno of their own but are reported in the same words.
inline constexpr std::string_view TIMED_OUT_CLASS = "timed out";
inline constexpr std::string_view NOT_FOUND_CLASS = "entity not found";

}  // namespace rovu
