#pragma once
// Bytes from children and the file system are not trusted to be UTF-8.
#include <string>
#include <string_view>

namespace rovu {

bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// `text` without Unicode white space at either end (CR, LF, NBSP, U+2028 and the like).
std::string_view trim_unicode(std::string_view text);

}  // namespace rovu
