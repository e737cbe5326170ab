#pragma once
// Operating-system errors as the user reads them: "No such file or directory (os error 2)".
#include <string>

namespace rovu {

struct OsError {
    int code = 0;
    // The system's text followed by " (os error N)".
    std::string text() const;
};

// The text for errno value `code`, in the form above.
std::string os_error_text(int code);

// The current errno, captured before anything else can change it.
OsError last_os_error();

}  // namespace rovu
