#include "installer/shell_command.hpp"

namespace rovu {

std::string shell_quoted(std::string_view value) {
    std::string quoted;
    quoted.reserve(value.size());
    for (char c : value) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted;
}

}  // namespace rovu
